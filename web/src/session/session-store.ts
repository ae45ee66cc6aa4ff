import { createApiClient, type ApiClient } from "../api/client";
import type { Fetch } from "../lib/ports";
import type { Invoke } from "../shell";
import { createStore, type ReadableStore } from "../lib/store";
import { systemTimers, type Timers } from "../lib/timers";
import { builtInApiUrl, resolveApiUrl, webBaseUrlOf, type HostApiUrl } from "./api-base";
import { createDeviceGrant, type DeviceSignInState } from "./device-grant";
import { signInLog } from "./sign-in-log";
import { verifyToken } from "./token-login";
import { createTokenVault, type StoredSession } from "./token-vault";
import { storageKeys } from "../lib/storage-keys";

export type SignOutReason = "user" | "unauthorized";
export type SignOutHandler = (reason: SignOutReason) => void | Promise<void>;

export interface SessionState {
  apiUrl: string;
  webBaseUrl: string;
  // The empty text means signed out.
  sessionToken: string;
  // False until the stored token has been looked for at start.
  tokenLoaded: boolean;
  // Made when the token was stored, and kept beside it.
  sessionKey: string;
  // The platform's account of the token, once known (empty until then):
  // kept beside the token, so it is known again at the next start.
  accountId: string;
  deviceSignInState: DeviceSignInState;
  userCode: string;
  activationUrl: string;
  secondsLeft: number;
}

export interface SessionStoreDeps {
  fetch: Fetch;
  invoke: Invoke;
  storage: Pick<Storage, "getItem" | "removeItem">;
  hostApiUrl: HostApiUrl;
  openUrl: (url: string) => Promise<void>;
  timers?: Timers;
}

export interface SessionStore extends ReadableStore<SessionState> {
  // The page's one API client: every request carries this store's base and token.
  api: ApiClient;
  start: () => Promise<void>;
  // The text the token form shows, or null once signed in. The answer is
  // dropped (null, nothing signed in) when the token changed meanwhile or
  // `stillAsked` says the form no longer holds this text.
  loginWithToken: (input: string, stillAsked?: () => boolean) => Promise<string | null>;
  startDeviceSignIn: () => Promise<void>;
  cancelDeviceSignIn: () => void;
  reopenActivationPage: () => void;
  signOut: (reason: SignOutReason) => Promise<void>;
  // The platform named the account of `token`: kept beside it when it is
  // still the token signed in.
  rememberAccount: (token: string, accountId: string) => void;
  // Handlers run before the token is cleared, awaited one after another in
  // the order they were registered.
  onSignOut: (handler: SignOutHandler) => () => void;
}

// Kept in the clear by earlier versions; moved into the credential store once.
export const legacyTokenKey = "pellux_session_token";

// Random enough that no two stored tokens share one.
const newSessionKey = (): string => crypto.randomUUID();

const signedOutDevice = { deviceSignInState: "idle", userCode: "", activationUrl: "", secondsLeft: 0 } as const;

export function createSessionStore(deps: SessionStoreDeps): SessionStore {
  const { storage } = deps;
  const state = createStore<SessionState>({
    apiUrl: builtInApiUrl,
    webBaseUrl: webBaseUrlOf(builtInApiUrl),
    sessionToken: "",
    tokenLoaded: false,
    sessionKey: "",
    accountId: "",
    ...signedOutDevice,
  });
  const api = createApiClient(deps.fetch, () => {
    const { apiUrl, sessionToken } = state.getSnapshot();
    return { apiUrl, sessionToken };
  });
  const vault = createTokenVault(deps.invoke);
  const signOutHandlers = new Set<SignOutHandler>();
  let starting: Promise<void> | null = null;
  let signingOut: Promise<void> | null = null;
  // Counts every sign-in and sign-out, so that an answer can tell whether the
  // token changed while it was on its way.
  let tokenChanges = 0;

  // Either way of signing in ends the other: a device attempt left polling
  // would otherwise replace this token when its browser tab is approved.
  function signIn(token: string): void {
    deviceGrant.end();
    tokenChanges++;
    const stored = { token, sessionKey: newSessionKey(), accountId: "" };
    state.update({ sessionToken: token, sessionKey: stored.sessionKey, accountId: "" });
    void vault.store(stored);
  }

  const deviceGrant = createDeviceGrant({
    api,
    timers: deps.timers ?? systemTimers,
    openUrl: deps.openUrl,
    webBaseUrl: () => state.getSnapshot().webBaseUrl,
    show: state.update,
    signIn,
  });

  // A token left in the clear is removed whenever it is found; it is moved
  // into the credential store only when that holds none.
  // A token stored without a key (by an earlier version) is given one.
  async function restoreToken(): Promise<StoredSession | null> {
    const stored = await vault.load();
    const legacy = storage.getItem(legacyTokenKey);
    if (legacy !== null) storage.removeItem(legacyTokenKey);
    if (stored !== null && stored.sessionKey !== "") return stored;
    const token = stored?.token ?? legacy;
    if (!token) return null;
    const keyed = { token, sessionKey: newSessionKey(), accountId: stored?.accountId ?? "" };
    void vault.store(keyed);
    return keyed;
  }

  async function runStart(): Promise<void> {
    const apiUrl = resolveApiUrl(deps.hostApiUrl, storage);
    state.update({ apiUrl, webBaseUrl: webBaseUrlOf(apiUrl) });
    const stored = await restoreToken();
    state.update({
      sessionToken: stored?.token ?? "",
      sessionKey: stored?.sessionKey ?? "",
      accountId: stored?.accountId ?? "",
      tokenLoaded: true,
    });
  }

  async function runSignOut(reason: SignOutReason): Promise<void> {
    for (const handler of [...signOutHandlers]) {
      try {
        await handler(reason);
      } catch (failure) {
        signInLog.error("A sign-out step failed:", failure);
      }
    }
    deviceGrant.end();
    tokenChanges++;
    state.update({ sessionToken: "", sessionKey: "", accountId: "", ...signedOutDevice });
    storage.removeItem(storageKeys.workspaceId);
    await vault.store({ token: "", sessionKey: "", accountId: "" });
  }

  return {
    subscribe: state.subscribe,
    getSnapshot: state.getSnapshot,
    api,
    start() {
      starting ??= runStart();
      return starting;
    },
    async loginWithToken(input, stillAsked = () => true) {
      const token = input.trim();
      if (token === "") return "Enter a token";
      const changesBefore = tokenChanges;
      const failure = await verifyToken(deps.fetch, resolveApiUrl(deps.hostApiUrl, storage), token);
      if (tokenChanges !== changesBefore || !stillAsked()) return null;
      if (failure === null) signIn(token);
      return failure;
    },
    startDeviceSignIn: () => deviceGrant.start(),
    cancelDeviceSignIn: () => {
      deviceGrant.cancel();
    },
    reopenActivationPage: () => {
      deviceGrant.reopen();
    },
    signOut(reason) {
      // A second request while one runs (a 401 during the user's own sign-out)
      // joins it rather than running every handler twice.
      signingOut ??= runSignOut(reason).finally(() => {
        signingOut = null;
      });
      return signingOut;
    },
    rememberAccount(token, accountId) {
      const { sessionToken, sessionKey, accountId: known } = state.getSnapshot();
      if (token === "" || token !== sessionToken || accountId === "" || accountId === known) return;
      state.update({ accountId });
      void vault.store({ token, sessionKey, accountId });
    },
    onSignOut(handler) {
      signOutHandlers.add(handler);
      return () => {
        signOutHandlers.delete(handler);
      };
    },
  };
}
