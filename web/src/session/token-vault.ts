import type { Invoke } from "../shell";
import { signInLog } from "./sign-in-log";

// What is kept of a session in the credential store: the token, a key made
// when it was stored, and the platform's account of the token once known.
// Kept together in the one credential, so that the page knows whose a stored
// token is at the next start without asking the platform, and a token is
// never paired with another one's account.
export interface StoredSession {
  token: string;
  sessionKey: string;
  // Empty while the platform has not said.
  accountId: string;
}

// The session token lives in the user's protected credential store, reached
// through two native commands. Neither the token nor an argument holding it
// is ever logged.
export interface TokenVault {
  // The stored session; a failing load counts as none. A token stored bare
  // (by an earlier version) comes without a key.
  load: () => Promise<StoredSession | null>;
  // A session with the empty token removes the stored one. Never rejects: a
  // failure is logged and the page goes on (the user signs in again at the
  // next start).
  store: (session: StoredSession) => Promise<void>;
}

const textField = (value: object, key: string): string => {
  const field = (value as Record<string, unknown>)[key];
  return typeof field === "string" ? field : "";
};

function decoded(text: string): StoredSession {
  if (text.startsWith("{")) {
    try {
      const value: unknown = JSON.parse(text);
      if (typeof value === "object" && value !== null && textField(value, "token") !== "") {
        return {
          token: textField(value, "token"),
          sessionKey: textField(value, "sessionKey"),
          accountId: textField(value, "accountId"),
        };
      }
    } catch {
      // Not a record of ours: the text is the token.
    }
  }
  return { token: text, sessionKey: "", accountId: "" };
}

const encoded = ({ token, sessionKey, accountId }: StoredSession): string =>
  token === "" ? "" : JSON.stringify(accountId === "" ? { token, sessionKey } : { token, sessionKey, accountId });

export function createTokenVault(invoke: Invoke): TokenVault {
  // Each command runs as its own native task, so two writes sent together
  // could land in either order; a sign-out right after a sign-in must not
  // leave the token stored. Writes wait for the one before.
  let lastWrite: Promise<void> = Promise.resolve();

  return {
    async load() {
      try {
        const stored = await invoke("load_session_token", {});
        return typeof stored === "string" && stored !== "" ? decoded(stored) : null;
      } catch (failure) {
        signInLog.error("Failed to load the stored session token:", failure);
        return null;
      }
    },
    store(session) {
      lastWrite = lastWrite.then(async () => {
        try {
          await invoke("store_session_token", { token: encoded(session) });
        } catch (failure) {
          signInLog.error("Failed to store the session token:", failure);
        }
      });
      return lastWrite;
    },
  };
}
