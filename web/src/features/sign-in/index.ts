export { SignInScreen, type SignInScreenProps } from "./SignInScreen";
export { TokenLoadingScreen } from "./TokenLoadingScreen";
