import type { Invoke } from "../../shell";
import type { DownloadItem } from "../types";
import { createAccountFollower } from "./account-follow";
import type { GuardedLists } from "./close-guard";
import type { Clock, GetStreamUrl, SessionPort, SignOutReason } from "./ports";
import { ignore, withinLimit, type QueueContext } from "./queue-context";
import { readStoredLists, restoreTransfers, type ListsOwner, type RestoredLists } from "./restore";
import { SaveTimer } from "./save-timer";
import {
  busy,
  initialPhase,
  mayRestore,
  nextPhase,
  readEnded,
  restoreEnded,
  unlisted,
  writesAllowed,
  type Op,
  type Phase,
  type PhaseEvent,
  type Unlisted,
} from "./persistence-phase";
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
// come back to it and to no other. Where this stands is one phase, moved only
// through `nextPhase`.
export function createPersistence(deps: PersistenceDeps) {
  const { context, invoke, clock, session, getStreamUrl, accountId } = deps;
  const { store } = context;
  let phase: Phase = initialPhase;
  // The phase as it is now, not as a check before an await left it.
  const phaseNow = (): Phase => phase;
  // Answers whether `event` moved the phase: an event of a dropped restore does not.
  const dispatch = (event: PhaseEvent): boolean => {
    const before = phase;
    phase = nextPhase(phase, event);
    return phase !== before;
  };

  // Who is signed in: the account when known, and the key of the token.
  const owner = (): ListsOwner => {
    const me: ListsOwner = {};
    const account = accountId() ?? (readEnded(phase) ? phase.stored.listedAccount : undefined);
    const key = session.getSnapshot().sessionKey;
    if (account !== undefined) me.accountId = account;
    if (key) me.sessionKey = key;
    return me;
  };

  const take = (
    { downloads, uploads }: GuardedLists,
    whose: ListsOwner = ownerFields(owner()),
    { claiming, kept }: Unlisted = unlisted(phase),
  ): TakenLists => ({ downloads, uploads, at: clock.now(), owner: whose, claiming, kept });
  const timer = new SaveTimer<TakenLists>(clock, (taken) =>
    invoke("save_download_state", { state: documentOf(taken) }),
  );
  const current = (): GuardedLists => {
    const { downloads, uploads } = store.getSnapshot();
    return { downloads, uploads };
  };

  const applyRestored = (restored: RestoredLists | undefined) => {
    const state = store.getSnapshot();
    store.update({
      downloads: mergedWithRestored(state.downloads, restored?.downloads, (item) => item.videoId),
      uploads: mergedWithRestored(state.uploads, restored?.uploads, (item) => item.id),
    });
  };

  const recheck = (lists: RestoredLists) => {
    const { apiUrl, sessionToken } = session.getSnapshot();
    return restoreTransfers(lists, { invoke, apiUrl, sessionToken, getStreamUrl, clock }).catch(ignore);
  };

  const follower = createAccountFollower({
    clock,
    askForAccount: deps.askForAccount,
    waiting: () =>
      restoreEnded(phase) &&
      Boolean(session.getSnapshot().sessionToken) &&
      accountId() === undefined &&
      unlisted(phase).kept.some((section) => section.accountId !== undefined),
  });
  const followAccount = follower.follow;

  // Reads the stored document and lists again what in it is the signed-in
  // one's. One restore at a time: a sign-in again while one runs (after a
  // sign-out) reads the stored lists anew once it has ended.
  const restore = async () => {
    if (!mayRestore(phase)) return;
    const op: Op = { kind: "restore" };
    // After the writes under way, however late they end: the read must find
    // what they write, or the lists they carry would be written over with
    // older ones.
    const read = timer
      .settled()
      .then(() => readStoredLists(invoke))
      .then((sections) => {
        dispatch({ type: "read", op, sections, me: owner() });
        return sections;
      });
    dispatch({ type: "restore", op, read });
    try {
      await read;
      const listing = phaseNow();
      if (listing.name === "listing" && listing.op === op) {
        const restored = listing.claiming && (await recheck(listing.claiming));
        const changed = phaseNow().writes === "changed";
        if (dispatch({ type: "listed", op, restored })) {
          applyRestored(restored);
          // Changes the user made while the restore ran are saved now.
          if (changed) listsChanged();
          followAccount();
        }
      }
    } finally {
      dispatch({ type: "ended", op });
    }
    ownerChanged();
  };

  // Kept lists that turn out to be the signed-in one's (its account became
  // known, or it signed in again) are listed again.
  const claimKept = async () => {
    const op: Op = { kind: "claim" };
    dispatch({ type: "claim", op, me: owner() });
    if (phase.name !== "listingAgain" || phase.op !== op) return;
    try {
      const restored = await recheck(phase.claiming);
      if (dispatch({ type: "listed", op, restored }) && restored !== undefined) applyRestored(restored);
    } finally {
      dispatch({ type: "ended", op });
    }
    ownerChanged();
  };

  // The session or who is signed in changed: after a sign-out the stored
  // lists are read again; kept lists that are now the signed-in one's are
  // listed.
  function ownerChanged(): void {
    if (!busy(phase) && session.getSnapshot().sessionToken) {
      if (phase.name === "unread") {
        void restore();
        return;
      }
      if (phase.name === "ready") void claimKept();
    }
    followAccount();
  }

  function listsChanged(): void {
    if (!writesAllowed(phase)) return;
    timer.changed(take(current()));
  }

  // Takes `lists` for a save now, and whose they are, once the stored
  // document being read is known; the answer writes them and answers whether
  // they were saved, in at most `saveWaitLimitMs`.
  const prepareSave = (lists: GuardedLists): (() => Promise<boolean>) => {
    // Fixed now: a sign-out while the read goes on must not leave them to no one.
    const whose = owner();
    const reading = phase.name === "reading" ? phase.read : undefined;
    const taking = (async () => {
      const sections = await reading;
      // A read a sign-out dropped is made again at the next sign-in; until
      // then what is stored is not known, and a write would wipe it.
      if (!readEnded(phase)) return undefined;
      if (reading === undefined) return take(lists, ownerFields(whose));
      // The stored lists are shared out as if the read had ended at the
      // call: what is the owner fixed then's goes with its lists, and every
      // other section stays with the owner it was stored under, whoever had
      // signed in by the read's end. So an account the profile names only
      // meanwhile never has its lists written under the token's key.
      const { mine, kept } = claimed(sections ?? [], whose);
      return take(lists, ownerFields(whose), { claiming: mine, kept });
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
    storedDownloadPaths: (): string[] => {
      const { claiming, kept } = unlisted(phase);
      return [claiming, ...kept].flatMap((section) =>
        (section?.downloads ?? []).flatMap((item) => (item.localPath ? [item.localPath] : [])),
      );
    },
    userChanged: () => {
      dispatch({ type: "userChanged" });
    },
    // Writes the waiting save; answers whether every save begun so far has
    // ended, in at most `saveWaitLimitMs`.
    flush: () => withinLimit(clock, timer.flush(), false, saveWaitLimitMs),
    // The queue stops: no more asking who is signed in.
    stop: follower.stop,
    // Clearing all downloads saves at once, without the timer.
    saveWithoutDownloads: () => {
      if (!writesAllowed(phase)) return;
      timer.discard();
      void timer.writeNow(take({ downloads: [] as DownloadItem[], uploads: current().uploads }));
    },
    // The window is going: the state saved last is the one taken before the pause.
    stopSaving: () => {
      dispatch({ type: "closing" });
      timer.discard();
    },
    prepareSave,
    // A restore still under way is dropped; unless the user signed out once
    // the stored lists were read, the waiting save goes too and the next
    // sign-in reads them again.
    signedOut: (reason: SignOutReason) => {
      dispatch({ type: "signedOut", reason });
      if (!readEnded(phase)) timer.discard();
      followAccount();
    },
    // The session or who is signed in changed.
    ownerChanged,
  };
}

export type Persistence = ReturnType<typeof createPersistence>;
