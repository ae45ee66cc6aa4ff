import type { Invoke } from "../lib/ports";
import { signInLog } from "./sign-in-log";

// The session token lives in the user's protected credential store, reached
// through two native commands. Neither the token nor an argument holding it
// is ever logged.
export interface TokenVault {
  // The stored token; a failing load counts as none.
  load: () => Promise<string | null>;
  // The empty text removes the stored token. Never rejects: a failure is
  // logged and the page goes on (the user signs in again at the next start).
  store: (token: string) => Promise<void>;
}

export function createTokenVault(invoke: Invoke): TokenVault {
  // Each command runs as its own native task, so two writes sent together
  // could land in either order; a sign-out right after a sign-in must not
  // leave the token stored. Writes wait for the one before.
  let lastWrite: Promise<void> = Promise.resolve();

  return {
    async load() {
      try {
        const stored = await invoke("load_session_token", {});
        return typeof stored === "string" && stored !== "" ? stored : null;
      } catch (failure) {
        signInLog.error("Failed to load the stored session token:", failure);
        return null;
      }
    },
    store(token) {
      lastWrite = lastWrite.then(async () => {
        try {
          await invoke("store_session_token", { token });
        } catch (failure) {
          signInLog.error("Failed to store the session token:", failure);
        }
      });
      return lastWrite;
    },
  };
}
