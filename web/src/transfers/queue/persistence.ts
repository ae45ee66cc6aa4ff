import type { Invoke } from "../../lib/ports";
import type { DownloadItem } from "../types";
import { createAccountFollower } from "./account-follow";
import type { GuardedLists } from "./close-guard";
import type { Clock, GetStreamUrl, SessionPort, SignOutReason } from "./ports";
import { ignore, withinLimit, type QueueContext } from "./queue-context";
import { readStoredLists, restoreTransfers, type ListsOwner, type RestoredLists } from "./restore";
import { SaveTimer } from "./save-timer";
import { claimed, documentOf, mergedWithRestored, ownerFields, type TakenLists } from "./stored-document";

export interface PersistenceDeps {
  context: QueueContext;
  invoke: Invoke;
  clock: Clock;
  session: SessionPort;
  getStreamUrl: GetStreamUrl;
  // The signed-in account, once known.
  accountId: () => string | undefined;
  // Reads who is signed in again.
  askForAccount: () => void;
}

// A close or a sign-out waits at most this long for saves under way (a hung
// disk or a stuck native call must not keep the window or the schedulers),
// as the host waits for them at exit.
export const saveWaitLimitMs = 5_000;

// Keeps the stored transfer state in step with the lists. Saving waits until
// the stored lists have been read, and then for a load that worked or a
// change the user made: lists that merely failed to come back must never
// overwrite the stored ones. Each document holds the lists of the one signed
// in when they were taken and, untouched, those other accounts saved: whoever
// signs in meanwhile, and however late a write lands, each account's lists
// come back to it and to no other.
export function createPersistence(deps: PersistenceDeps) {
  const { context, invoke, clock, session, getStreamUrl, accountId } = deps;
  const { store } = context;
  const gate = {
    // The stored document has been read in this process (or could not be),
    // and what it holds for others is kept: until then nothing is written
    // over it.
    storedRead: false,
    restoreEnded: false,
    goodLoad: false,
    userChanged: false,
    closing: false,
    reloadOnSignIn: false,
    restoring: false,
  };
  // The account whose stored lists were listed again.
  let listedAccount: string | undefined;
  // Stored lists of other owners, and of an account not known yet: written
  // back with every save until their owner signs in. Replaced, never changed:
  // writes taken earlier hold it.
  let kept: readonly RestoredLists[] = [];
  // Stored lists of who is signed in that are being listed again (their
  // completed downloads re-checked). A save meanwhile carries them: no save,
  // whatever its cause, writes over stored items that are not back yet.
  let claiming: RestoredLists | undefined;
  // The stored document while it is being read; a save waits for it.
  let reading: Promise<void> | undefined;

  // Who is signed in: the account when known, and the key of the token.
  const owner = (): ListsOwner => {
    const me: ListsOwner = {};
    const account = accountId() ?? listedAccount;
    const key = session.getSnapshot().sessionKey;
    if (account !== undefined) me.accountId = account;
    if (key) me.sessionKey = key;
    return me;
  };

  const take = ({ downloads, uploads }: GuardedLists, whose: ListsOwner = ownerFields(owner())): TakenLists => ({
    downloads,
    uploads,
    at: clock.now(),
    owner: whose,
    claiming,
    kept,
  });
  const timer = new SaveTimer<TakenLists>(clock, (taken) =>
    invoke("save_download_state", { state: documentOf(taken) }),
  );
  const allowed = () => gate.restoreEnded && (gate.goodLoad || gate.userChanged) && !gate.closing;
  const current = (): GuardedLists => {
    const { downloads, uploads } = store.getSnapshot();
    return { downloads, uploads };
  };

  // Bumped at sign-out: a restore still under way then is dropped.
  let generation = 0;

  const applyRestored = (restored: RestoredLists | undefined) => {
    const state = store.getSnapshot();
    store.update({
      downloads: mergedWithRestored(state.downloads, restored?.downloads, (item) => item.videoId),
      uploads: mergedWithRestored(state.uploads, restored?.uploads, (item) => item.id),
    });
  };

  // Takes out of `sections` those that are now known to be the signed-in
  // one's; the rest stay kept.
  const claimFrom = (sections: readonly RestoredLists[]) => {
    const { mine, account, kept: others } = claimed(sections, owner());
    kept = others;
    return { mine, account };
  };

  const recheck = (lists: RestoredLists) => {
    const { apiUrl, sessionToken } = session.getSnapshot();
    return restoreTransfers(lists, { invoke, apiUrl, sessionToken, getStreamUrl, clock });
  };

  const follower = createAccountFollower({
    clock,
    askForAccount: deps.askForAccount,
    waiting: () =>
      gate.restoreEnded &&
      Boolean(session.getSnapshot().sessionToken) &&
      accountId() === undefined &&
      kept.some((section) => section.accountId !== undefined),
  });
  const followAccount = follower.follow;

  const runRestore = async () => {
    gate.restoreEnded = false;
    const started = generation;
    let sections: RestoredLists[] | undefined;
    // After the writes under way, however late they end: the read must find
    // what they write, or the lists they carry would be written over with
    // older ones.
    reading = timer
      .settled()
      .then(() => readStoredLists(invoke))
      .then((read) => {
        if (started !== generation) return;
        gate.storedRead = true;
        sections = read;
        const { mine, account } = claimFrom(read ?? []);
        claiming = mine;
        listedAccount = account;
      });
    await reading;
    reading = undefined;
    if (started !== generation) return;
    const lists = claiming;
    const restored = lists && (await recheck(lists).catch(ignore));
    if (started !== generation) return;
    claiming = undefined;
    gate.restoreEnded = true;
    gate.goodLoad = sections !== undefined && (lists === undefined || restored !== undefined);
    applyRestored(restored);
    // Changes the user made while the restore ran are saved now.
    if (gate.userChanged) listsChanged();
    followAccount();
  };

  // One restore at a time: a sign-in again while one runs (after a sign-out)
  // reads the stored lists anew once it has ended.
  const restore = async () => {
    gate.restoring = true;
    try {
      await runRestore();
    } finally {
      gate.restoring = false;
    }
    ownerChanged();
  };

  // Kept lists that turn out to be the signed-in one's (its account became
  // known, or it signed in again) are listed again.
  const claimKept = async () => {
    const started = generation;
    const before = kept;
    const { mine, account } = claimFrom(kept);
    if (mine === undefined) return;
    claiming = mine;
    listedAccount ??= account;
    gate.restoring = true;
    try {
      const restored = await recheck(mine).catch(ignore);
      if (started !== generation) return;
      claiming = undefined;
      // Lists that cannot be listed again stay stored as they were.
      if (restored === undefined) kept = before;
      else applyRestored(restored);
    } finally {
      gate.restoring = false;
    }
    ownerChanged();
  };

  // The session or who is signed in changed: after a sign-out the stored
  // lists are read again; kept lists that are now the signed-in one's are
  // listed.
  function ownerChanged(): void {
    if (gate.restoring || !session.getSnapshot().sessionToken) {
      followAccount();
      return;
    }
    if (gate.reloadOnSignIn) {
      gate.reloadOnSignIn = false;
      void restore();
      return;
    }
    if (gate.restoreEnded) void claimKept();
    followAccount();
  }

  function listsChanged(): void {
    if (!allowed()) return;
    const { downloads, uploads } = current();
    timer.changed(take({ downloads, uploads }));
  }

  // Takes `lists` for a save now, and whose they are, once the stored
  // document being read is known; the answer writes them and answers whether
  // they were saved, in at most `saveWaitLimitMs`.
  const prepareSave = (lists: GuardedLists): (() => Promise<boolean>) => {
    // Fixed now: a sign-out while the read goes on must not leave them to no one.
    const whose = ownerFields(owner());
    const taking = (async () => {
      await reading;
      // A read a sign-out dropped is made again at the next sign-in; until
      // then what is stored is not known, and a write would wipe it.
      return gate.storedRead ? take(lists, whose) : undefined;
    })();
    return () => {
      const saving = taking.then((taken) => (taken === undefined ? false : timer.writeNow(taken))).catch(() => false);
      return withinLimit(clock, saving, false, saveWaitLimitMs);
    };
  };

  return {
    restore,
    listsChanged,
    // The target paths of stored downloads that are not listed (not back
    // yet, or another account's): no new download may be planned onto them.
    storedDownloadPaths: (): string[] =>
      [claiming, ...kept].flatMap((section) =>
        (section?.downloads ?? []).flatMap((item) => (item.localPath ? [item.localPath] : [])),
      ),
    userChanged: () => {
      gate.userChanged = true;
    },
    // Writes the waiting save; answers whether every save begun so far has
    // ended, in at most `saveWaitLimitMs`.
    flush: () => withinLimit(clock, timer.flush(), false, saveWaitLimitMs),
    // The queue stops: no more asking who is signed in.
    stop: follower.stop,
    // Clearing all downloads saves at once, without the timer.
    saveWithoutDownloads: () => {
      if (!allowed()) return;
      timer.discard();
      void timer.writeNow(take({ downloads: [] as DownloadItem[], uploads: current().uploads }));
    },
    // The window is going: the state saved last is the one taken before the pause.
    stopSaving: () => {
      gate.closing = true;
      timer.discard();
    },
    prepareSave,
    // After the user's own sign-out the emptied lists are saved, with the
    // other accounts' lists. After an automatic one, or one that dropped the
    // read of the stored lists, these stay as they are, and the next sign-in
    // reads them again. A restore still under way is dropped either way.
    signedOut: (reason: SignOutReason) => {
      generation += 1;
      reading = undefined;
      claiming = undefined;
      listedAccount = undefined;
      if (reason === "user" && gate.storedRead) {
        Object.assign(gate, { restoreEnded: true, userChanged: true });
      } else {
        timer.discard();
        kept = [];
        Object.assign(gate, {
          storedRead: false,
          restoreEnded: false,
          goodLoad: false,
          userChanged: false,
          reloadOnSignIn: true,
        });
      }
      followAccount();
    },
    // The session or who is signed in changed.
    ownerChanged,
  };
}

export type Persistence = ReturnType<typeof createPersistence>;
