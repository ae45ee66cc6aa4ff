import { createApiClient } from "../../../src/api/client";
import type { Fetch } from "../../../src/lib/ports";
import { createStore } from "../../../src/lib/store";
import type { LibrarySession, SignOutReason } from "../../../src/library/library-store";

// Plays the session store's part: the token, one API client reading it at
// each request, and a sign-out that awaits its handlers, then clears the
// token and forgets the stored workspace.
export function sessionDouble(fetchImpl: Fetch, apiUrl: string, storage: Storage, token = "") {
  const state = createStore({ sessionToken: token });
  const handlers = new Set<(reason: SignOutReason) => void | Promise<void>>();
  const signOuts: SignOutReason[] = [];
  const session: LibrarySession = {
    subscribe: state.subscribe,
    getSnapshot: state.getSnapshot,
    api: createApiClient(fetchImpl, () => ({ apiUrl, sessionToken: state.getSnapshot().sessionToken })),
    async signOut(reason) {
      signOuts.push(reason);
      for (const handler of [...handlers]) await handler(reason);
      state.update({ sessionToken: "" });
      storage.removeItem("pellux_workspace_id");
    },
    onSignOut(handler) {
      handlers.add(handler);
      return () => {
        handlers.delete(handler);
      };
    },
  };
  return {
    session,
    signOuts,
    signIn: (next: string) => {
      state.update({ sessionToken: next });
    },
  };
}

export function memoryStorage(entries: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(entries));
  return {
    get length() {
      return map.size;
    },
    clear: () => {
      map.clear();
    },
    getItem: (key) => map.get(key) ?? null,
    key: (index) => [...map.keys()][index] ?? null,
    removeItem: (key) => {
      map.delete(key);
    },
    setItem: (key, value) => {
      map.set(key, value);
    },
  };
}
