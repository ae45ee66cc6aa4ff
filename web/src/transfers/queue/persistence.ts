import type { Invoke } from "../../lib/ports";
import type { DownloadItem } from "../types";
import type { GuardedLists } from "./close-guard";
import type { Clock, GetStreamUrl, SessionPort, SignOutReason } from "./ports";
import { ignore, type QueueContext } from "./queue-context";
import { readStoredLists, restoreTransfers, type RestoredLists } from "./restore";
import { SaveTimer } from "./save-timer";
import { buildDownloadState, type DownloadState } from "./transfer-state";

export interface PersistenceDeps {
  context: QueueContext;
  invoke: Invoke;
  clock: Clock;
  session: SessionPort;
  getStreamUrl: GetStreamUrl;
  // The signed-in account, once known.
  accountId: () => string | undefined;
}

// Restored items first, then those added while the restore ran.
function mergedWithRestored<T>(current: T[], restored: T[] | undefined, keyOf: (item: T) => string): T[] {
  if (restored === undefined) return current;
  const keys = new Set(restored.map(keyOf));
  return [...restored, ...current.filter((item) => !keys.has(keyOf(item)))];
}

// Keeps the stored transfer state in step with the lists. Saving waits until
// the stored lists have been read, and then for a load that worked or a
// change the user made: lists that merely failed to come back must never
// overwrite the stored ones.
export function createPersistence({ context, invoke, clock, session, getStreamUrl, accountId }: PersistenceDeps) {
  const { store } = context;
  const gate = {
    restoreEnded: false,
    goodLoad: false,
    userChanged: false,
    closing: false,
    reloadOnSignIn: false,
    // The stored lists name an account that is not known yet.
    waitingForAccount: false,
    restoring: false,
  };
  // The account of the stored lists that were listed again.
  let restoredAccount: string | undefined;
  // Every document names the account whose lists it holds, so that another
  // account signing in on this machine is not given them.
  const save = (state: DownloadState) => {
    const owner = accountId() ?? restoredAccount;
    return invoke("save_download_state", { state: owner === undefined ? state : { ...state, accountId: owner } });
  };
  const timer = new SaveTimer(clock, save);
  const allowed = () => gate.restoreEnded && (gate.goodLoad || gate.userChanged) && !gate.closing;
  const current = (): GuardedLists => {
    const { downloads, uploads } = store.getSnapshot();
    return { downloads, uploads };
  };

  // Bumped at sign-out: a restore still under way then is dropped.
  let generation = 0;
  // The stored lists while the restore has not listed them again (a promise
  // until they are read). A save meanwhile carries them: no save, whatever
  // its cause, writes over stored items that are not back yet.
  let notYetRestored: Promise<RestoredLists | undefined> | undefined;
  // The same, once read.
  let readNotListed: RestoredLists | undefined;

  const applyRestored = (restored: RestoredLists | undefined) => {
    gate.restoreEnded = true;
    gate.goodLoad = restored !== undefined;
    const state = store.getSnapshot();
    store.update({
      downloads: mergedWithRestored(state.downloads, restored?.downloads, (item) => item.videoId),
      uploads: mergedWithRestored(state.uploads, restored?.uploads, (item) => item.id),
    });
    // Changes the user made while the restore ran are saved now.
    if (gate.userChanged) listsChanged();
  };

  // Lists another account saved are not listed; an account not known yet
  // (signed out, or its profile not read) is waited for.
  const ownedElsewhere = (stored: RestoredLists | undefined): "no" | "yes" | "unknown" => {
    if (stored?.accountId === undefined || stored.accountId === accountId()) return "no";
    return accountId() === undefined ? "unknown" : "yes";
  };

  const runRestore = async () => {
    gate.restoreEnded = false;
    const started = generation;
    const { apiUrl, sessionToken } = session.getSnapshot();
    const reading = readStoredLists(invoke);
    notYetRestored = reading;
    const stored = await reading;
    if (started !== generation) return;
    readNotListed = stored;
    const owner = ownedElsewhere(stored);
    if (owner === "unknown") {
      Object.assign(gate, { reloadOnSignIn: true, waitingForAccount: true });
      return;
    }
    const restored =
      owner === "yes"
        ? undefined
        : stored &&
          (await restoreTransfers(stored, { invoke, apiUrl, sessionToken, getStreamUrl, clock }).catch(ignore));
    if (started !== generation) return;
    notYetRestored = undefined;
    readNotListed = undefined;
    restoredAccount = restored && stored?.accountId;
    applyRestored(restored);
  };

  const restore = async () => {
    gate.restoring = true;
    try {
      await runRestore();
    } finally {
      gate.restoring = false;
    }
  };

  function listsChanged(): void {
    if (!allowed()) return;
    const { downloads, uploads } = current();
    timer.changed(downloads, uploads);
  }

  const saveNow = async (lists: GuardedLists) => {
    const stored = await notYetRestored;
    const downloads = mergedWithRestored([...lists.downloads], stored?.downloads, (item) => item.videoId);
    const uploads = mergedWithRestored([...lists.uploads], stored?.uploads, (item) => item.id);
    await save(buildDownloadState(downloads, uploads, clock.now())).catch(ignore);
  };

  return {
    restore,
    listsChanged,
    // The target paths of stored downloads the restore has not listed yet:
    // no new download may be planned onto them.
    storedDownloadPaths: (): string[] =>
      (readNotListed?.downloads ?? []).flatMap((item) => (item.localPath ? [item.localPath] : [])),
    userChanged: () => {
      gate.userChanged = true;
    },
    flush: () => timer.flush(),
    // Clearing all downloads saves at once, without the timer.
    saveWithoutDownloads: () => {
      if (!allowed()) return;
      timer.discard();
      void saveNow({ downloads: [] as DownloadItem[], uploads: current().uploads });
    },
    // The window is going: the state saved last is the one taken before the pause.
    stopSaving: () => {
      gate.closing = true;
      timer.discard();
    },
    saveNow,
    // After an automatic sign-out the stored lists stay as they are, and the
    // next sign-in loads them again; after the user's own, the emptied lists
    // are saved. A restore still under way is dropped either way.
    signedOut: (reason: SignOutReason) => {
      generation += 1;
      notYetRestored = undefined;
      readNotListed = undefined;
      restoredAccount = undefined;
      gate.waitingForAccount = false;
      if (reason === "unauthorized") {
        timer.discard();
        Object.assign(gate, { restoreEnded: false, goodLoad: false, userChanged: false, reloadOnSignIn: true });
      } else {
        Object.assign(gate, { restoreEnded: true, userChanged: true });
      }
    },
    reloadIfSignedInAgain: () => {
      if (!gate.reloadOnSignIn || gate.restoring || !session.getSnapshot().sessionToken) return;
      if (gate.waitingForAccount && accountId() === undefined) return;
      Object.assign(gate, { reloadOnSignIn: false, waitingForAccount: false });
      void restore();
    },
  };
}

export type Persistence = ReturnType<typeof createPersistence>;
