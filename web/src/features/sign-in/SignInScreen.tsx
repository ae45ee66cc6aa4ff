import { AnimatePresence, m } from "framer-motion";
import type { DeviceSignInState, SessionStore } from "../../session";
import { useStore } from "../use-store";
import { DeviceCodePanel } from "./DeviceCodePanel";
import { SignInChoices } from "./SignInChoices";
import { SignInCard, SignInFrame } from "./SignInFrame";

export interface SignInScreenProps {
  session: SessionStore;
}

const showsCode = (state: DeviceSignInState): boolean =>
  state === "generating" || state === "waiting" || state === "success";

export function SignInScreen({ session }: SignInScreenProps) {
  const { deviceSignInState, userCode, secondsLeft } = useStore(session);
  const codeShown = showsCode(deviceSignInState);

  return (
    <SignInFrame>
      <SignInCard>
        {/* The new panel fades in only once the old one has faded out. */}
        <AnimatePresence mode="wait" initial={false}>
          <m.div
            key={codeShown ? "code" : "choices"}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 0.15 }}
          >
            {codeShown ? (
              <DeviceCodePanel
                userCode={userCode}
                secondsLeft={secondsLeft}
                onReopen={session.reopenActivationPage}
                onCancel={session.cancelDeviceSignIn}
              />
            ) : (
              <SignInChoices
                deviceSignInState={deviceSignInState}
                login={session.loginWithToken}
                onBrowserSignIn={() => {
                  void session.startDeviceSignIn();
                }}
              />
            )}
          </m.div>
        </AnimatePresence>
      </SignInCard>
    </SignInFrame>
  );
}
