export {
  createSessionStore,
  type SessionState,
  type SessionStore,
  type SessionStoreDeps,
  type SignOutHandler,
  type SignOutReason,
} from "./session-store";
export type { DeviceSignInState } from "./device-grant";
