// Where saving the lists stands: how far the stored document has been read
// and listed, and whether the lists may be written. Only `nextPhase` moves
// it, so the rules of when a write may wipe nothing live here.
import type { SignOutReason } from "./ports";
import type { ListsOwner, RestoredLists } from "./restore";
import { claimed } from "./stored-document";

// Whether changes are written, until the stored document has been read:
// "held" until a load that worked or a change of the user's; "changed" once
// the user changed the lists, so writing begins as soon as the read has
// ended; "closed" once the window is going (only the save the close took is
// written).
export type WritesBeforeRead = "held" | "changed" | "closed";
// The same once it has been read: "allowed" writes every change.
export type Writes = "held" | "allowed" | "closed";

// A restore, or a claim of kept lists: its events count only while it is the
// phase's own. One that a sign-out dropped still runs to its end, and the
// next one waits for that.
export interface Op {
  readonly kind: "restore" | "claim";
}

// What has been read of the stored document and is kept for its owners.
export interface Stored {
  // Stored lists of other owners, and of an account not known yet: written
  // back with every save until their owner signs in. Replaced, never changed:
  // writes taken earlier hold it.
  readonly kept: readonly RestoredLists[];
  // The account whose stored lists were listed again.
  readonly listedAccount: string | undefined;
}

export type Phase =
  // Before the first restore: nothing is known of what is stored.
  | { name: "unstarted"; writes: WritesBeforeRead }
  // A sign-out dropped what was read: nothing is written over the stored
  // document until the next sign-in has read it again.
  | { name: "unread"; writes: WritesBeforeRead; windingDown?: Op }
  // The stored document is being read; a save waits for `read`, which
  // answers its sections (undefined when it could not be read).
  | { name: "reading"; writes: WritesBeforeRead; op: Op; read: StoredRead }
  // The read has ended (`loaded`: it worked) and the stored lists of who is
  // signed in, if any, are being listed again (their completed downloads
  // re-checked): `claiming` holds them meanwhile, so that no save, whatever
  // its cause, writes over stored items not back yet.
  | {
      name: "listing";
      writes: WritesBeforeRead;
      op: Op;
      stored: Stored;
      loaded: boolean;
      claiming: RestoredLists | undefined;
    }
  // The same for kept lists that turned out to be the signed-in one's (its
  // account became known, or it signed in again); `before` is what was kept
  // until then.
  | {
      name: "listingAgain";
      writes: Writes;
      op: Op;
      stored: Stored;
      claiming: RestoredLists;
      before: readonly RestoredLists[];
    }
  // The stored lists have been listed, or are kept for their owners.
  | { name: "ready"; writes: Writes; stored: Stored; windingDown?: Op };

export type StoredRead = Promise<readonly RestoredLists[] | undefined>;

export type PhaseEvent =
  | { type: "restore"; op: Op; read: StoredRead }
  // `me`: who is signed in as the read ends.
  | { type: "read"; op: Op; sections: readonly RestoredLists[] | undefined; me: ListsOwner }
  // Undefined `restored`: the lists could not be listed again.
  | { type: "listed"; op: Op; restored: RestoredLists | undefined }
  | { type: "claim"; op: Op; me: ListsOwner }
  | { type: "ended"; op: Op }
  | { type: "userChanged" }
  | { type: "closing" }
  | { type: "signedOut"; reason: SignOutReason };

export const initialPhase: Phase = { name: "unstarted", writes: "held" };

// Writing once the read has ended: allowed after a load that worked or a
// change of the user's.
const writesOnceRead = (writes: WritesBeforeRead, loaded: boolean): Writes =>
  writes === "closed" ? "closed" : loaded || writes === "changed" ? "allowed" : "held";

// A restore may begin: nothing is read, and no dropped one winds down.
export const mayRestore = (phase: Phase): phase is Extract<Phase, { name: "unstarted" | "unread" }> =>
  phase.name === "unstarted" || (phase.name === "unread" && phase.windingDown === undefined);

export function nextPhase(phase: Phase, event: PhaseEvent): Phase {
  switch (event.type) {
    case "restore":
      if (!mayRestore(phase)) return phase;
      return { name: "reading", writes: phase.writes, op: event.op, read: event.read };
    case "read": {
      if (phase.name !== "reading" || phase.op !== event.op) return phase;
      const { mine, account, kept } = claimed(event.sections ?? [], event.me);
      return {
        name: "listing",
        writes: phase.writes,
        op: phase.op,
        stored: { kept, listedAccount: account },
        loaded: event.sections !== undefined,
        claiming: mine,
      };
    }
    case "listed":
      if (phase.name === "listing" && phase.op === event.op) {
        const loaded = phase.loaded && (phase.claiming === undefined || event.restored !== undefined);
        return { name: "ready", writes: writesOnceRead(phase.writes, loaded), stored: phase.stored };
      }
      if (phase.name === "listingAgain" && phase.op === event.op) {
        // Lists that cannot be listed again stay stored as they were.
        const stored = event.restored === undefined ? { ...phase.stored, kept: phase.before } : phase.stored;
        return { name: "ready", writes: phase.writes, stored };
      }
      return phase;
    case "claim": {
      if (phase.name !== "ready" || phase.windingDown) return phase;
      const { mine, account, kept } = claimed(phase.stored.kept, event.me);
      if (mine === undefined) return { ...phase, stored: { ...phase.stored, kept } };
      return {
        name: "listingAgain",
        writes: phase.writes,
        op: event.op,
        stored: { kept, listedAccount: phase.stored.listedAccount ?? account },
        claiming: mine,
        before: phase.stored.kept,
      };
    }
    case "ended":
      if ((phase.name === "unread" || phase.name === "ready") && phase.windingDown === event.op) {
        return { ...phase, windingDown: undefined };
      }
      return phase;
    case "userChanged":
      if (phase.writes !== "held") return phase;
      if (phase.name === "ready" || phase.name === "listingAgain") return { ...phase, writes: "allowed" };
      return { ...phase, writes: "changed" };
    case "closing":
      return { ...phase, writes: "closed" };
    case "signedOut":
      return signedOut(phase, event.reason);
  }
}

// After the user's own sign-out the emptied lists are saved, with the other
// owners' lists. After an automatic one, or one that dropped the read of the
// stored lists, these stay as they are, and the next sign-in reads them
// again. What was being listed is dropped either way.
function signedOut(phase: Phase, reason: SignOutReason): Phase {
  const windingDown = "op" in phase ? phase.op : "windingDown" in phase ? phase.windingDown : undefined;
  const closed = phase.writes === "closed";
  if (reason === "user" && readEnded(phase)) {
    const stored = { kept: phase.stored.kept, listedAccount: undefined };
    return { name: "ready", writes: closed ? "closed" : "allowed", stored, windingDown };
  }
  return { name: "unread", writes: closed ? "closed" : "held", windingDown };
}

// The stored document has been read in this process (or could not be), and
// what it holds for others is kept.
export const readEnded = (phase: Phase): phase is Extract<Phase, { stored: Stored }> => "stored" in phase;

// The restore has ended: the lists hold what was stored for who is signed in.
export const restoreEnded = (phase: Phase): boolean => phase.name === "ready" || phase.name === "listingAgain";

// A restore or a claim runs, or a dropped one winds down: the next waits.
export const busy = (phase: Phase): boolean =>
  "op" in phase || ("windingDown" in phase && phase.windingDown !== undefined);

// Only a phase whose read has ended can allow writing.
export const writesAllowed = (phase: Phase): boolean => phase.writes === "allowed";

// Stored lists not listed: being listed again, or kept for their owners.
export interface Unlisted {
  claiming: RestoredLists | undefined;
  kept: readonly RestoredLists[];
}

export const unlisted = (phase: Phase): Unlisted => ({
  claiming: "claiming" in phase ? phase.claiming : undefined,
  kept: readEnded(phase) ? phase.stored.kept : [],
});
