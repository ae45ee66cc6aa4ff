import type { ApiClient } from "../api/client";
import { createStore, type ReadableStore } from "../lib/store";
import { showToast } from "../lib/toast";
import { createLibraryChanges, type LibraryChanges } from "./library-changes";
import { createLibraryLists, type LibraryLists } from "./library-lists";
import { initialLibraryState, type LibraryState } from "./library-state";
import { createSelectionRequests, type SelectionRequests } from "./selection-requests";
import { storageKeys } from "../lib/storage-keys";

export type SignOutReason = "user" | "unauthorized";

// What the library needs of the session.
export interface LibrarySession extends ReadableStore<{ sessionToken: string }> {
  api: ApiClient;
  signOut: (reason: SignOutReason) => Promise<void>;
  onSignOut: (handler: (reason: SignOutReason) => void | Promise<void>) => () => void;
}

export interface LibraryStoreOptions {
  session: LibrarySession;
  storage: Pick<Storage, "getItem" | "setItem">;
  toast?: (toast: { type: "error"; message: string }) => unknown;
}

export type LibraryStore = ReadableStore<LibraryState> &
  Omit<LibraryLists, "forgetAll"> &
  LibraryChanges &
  SelectionRequests;

export function createLibraryStore({ session, storage, toast = showToast }: LibraryStoreOptions): LibraryStore {
  const store = createStore(initialLibraryState(storage.getItem(storageKeys.workspaceId) ?? ""));
  const notifyError = (message: string) => {
    toast({ type: "error", message });
  };
  const signOutUnauthorized = () => session.signOut("unauthorized");
  const lists = createLibraryLists({ store, api: session.api, storage, signOutUnauthorized });
  const changes = createLibraryChanges({ store, api: session.api, notifyError, lists });
  const selection = createSelectionRequests({ store, api: session.api, notifyError, lists });

  let seenToken = "";
  let seenChoice = { token: "", workspaceId: "" };

  // A token that appears loads who is signed in and their workspaces.
  function followToken(token: string) {
    if (token === seenToken) return;
    seenToken = token;
    if (token === "") return;
    void lists.fetchUser();
    void lists.fetchWorkspaces();
  }

  // The chosen workspace, once signed in, is remembered and its projects listed.
  function followWorkspaceChoice(token: string) {
    const { workspaceId } = store.getSnapshot();
    if (token === seenChoice.token && workspaceId === seenChoice.workspaceId) return;
    seenChoice = { token, workspaceId };
    if (token === "" || workspaceId === "") return;
    storage.setItem(storageKeys.workspaceId, workspaceId);
    void lists.fetchProjects(workspaceId);
  }

  function follow() {
    const token = session.getSnapshot().sessionToken;
    followToken(token);
    followWorkspaceChoice(token);
  }

  session.subscribe(follow);
  store.subscribe(follow);
  session.onSignOut(lists.forgetAll);
  follow();

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    fetchUser: lists.fetchUser,
    fetchWorkspaces: lists.fetchWorkspaces,
    selectWorkspace: lists.selectWorkspace,
    fetchProjects: lists.fetchProjects,
    openProject: lists.openProject,
    openFolder: lists.openFolder,
    fetchFolders: lists.fetchFolders,
    fetchVideos: lists.fetchVideos,
    loadMoreVideos: lists.loadMoreVideos,
    reloadOpenVideos: lists.reloadOpenVideos,
    ...changes,
    ...selection,
  };
}
