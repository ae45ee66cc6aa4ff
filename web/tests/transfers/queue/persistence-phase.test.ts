// @vitest-environment node
import { describe, expect, it } from "vitest";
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
  type Stored,
  type Writes,
  type WritesBeforeRead,
} from "../../../src/transfers/queue/persistence-phase";
import type { SignOutReason } from "../../../src/transfers/queue/ports";
import type { RestoredLists } from "../../../src/transfers/queue/restore";
import { downloadItem } from "./support/queue-harness";

// The phase's own restore or claim, and one that is not (a dropped one).
const own: Op = { kind: "restore" };
const foreign: Op = { kind: "restore" };
const fresh: Op = { kind: "claim" };
const read: Promise<readonly RestoredLists[] | undefined> = Promise.resolve(undefined);

const a1 = downloadItem("a1");
const k1 = downloadItem("k1");
const ofAccountA: RestoredLists = { accountId: "acct-a", downloads: [a1] };
const ofKey1: RestoredLists = { sessionKey: "key-1", downloads: [k1] };
// What account A claims of the two: its own section, merged, without owner.
const claimedByA: RestoredLists = { downloads: [a1] };
const afterClaimByA: Stored = { kept: [ofKey1], listedAccount: "acct-a" };
const bothKept: Stored = { kept: [ofAccountA, ofKey1], listedAccount: undefined };

const phases = {
  unstarted: initialPhase,
  unread: { name: "unread", writes: "held" },
  "unread, winding down": { name: "unread", writes: "held", windingDown: own },
  reading: { name: "reading", writes: "held", op: own, read },
  listing: { name: "listing", writes: "held", op: own, stored: afterClaimByA, loaded: true, claiming: claimedByA },
  listingAgain: {
    name: "listingAgain",
    writes: "held",
    op: own,
    stored: afterClaimByA,
    claiming: claimedByA,
    before: bothKept.kept,
  },
  ready: { name: "ready", writes: "held", stored: bothKept },
  "ready, winding down": { name: "ready", writes: "held", stored: bothKept, windingDown: own },
} satisfies Record<string, Phase>;
type PhaseName = keyof typeof phases;
const phaseNames = Object.keys(phases) as PhaseName[];

const events = {
  restore: { type: "restore", op: fresh, read },
  "read, its own": { type: "read", op: own, sections: [ofAccountA, ofKey1], me: { accountId: "acct-a" } },
  "read, nothing readable": { type: "read", op: own, sections: undefined, me: { accountId: "acct-a" } },
  "read, a dropped one's": { type: "read", op: foreign, sections: [ofAccountA], me: { accountId: "acct-a" } },
  "listed, its own": { type: "listed", op: own, restored: claimedByA },
  "listed, its own, could not be": { type: "listed", op: own, restored: undefined },
  "listed, a dropped one's": { type: "listed", op: foreign, restored: claimedByA },
  "claim, by the owner of a kept section": { type: "claim", op: fresh, me: { accountId: "acct-a" } },
  "claim, by one with no kept section": { type: "claim", op: fresh, me: { accountId: "acct-b" } },
  "ended, its own": { type: "ended", op: own },
  "ended, a dropped one's": { type: "ended", op: foreign },
  userChanged: { type: "userChanged" },
  closing: { type: "closing" },
  "signedOut, by the user": { type: "signedOut", reason: "user" },
  "signedOut, automatically": { type: "signedOut", reason: "unauthorized" },
} satisfies Record<string, PhaseEvent>;
type EventName = keyof typeof events;

// The phase given back as it was, the same object: the event did not move it.
const same = "same";
type Outcome = Phase | typeof same;

// Every phase against one event: those not named stay the same.
const moves = (moved: Partial<Record<PhaseName, Phase>>): Record<PhaseName, Outcome> => ({
  ...(Object.fromEntries(phaseNames.map((name) => [name, same])) as Record<PhaseName, Outcome>),
  ...moved,
});

const readingFresh: Phase = { name: "reading", writes: "held", op: fresh, read };
const readyAs = (writes: Writes, stored: Stored, windingDown?: Op): Phase => ({
  name: "ready",
  writes,
  stored,
  windingDown,
});
const unreadAs = (windingDown?: Op): Phase => ({ name: "unread", writes: "held", windingDown });
const withWrites = (name: PhaseName, writes: Writes | WritesBeforeRead): Phase =>
  ({ ...phases[name], writes }) as Phase;
const everyPhase = (outcome: (name: PhaseName) => Phase) =>
  moves(Object.fromEntries(phaseNames.map((name) => [name, outcome(name)])));

const table: Record<EventName, Record<PhaseName, Outcome>> = {
  restore: moves({ unstarted: readingFresh, unread: readingFresh }),
  "read, its own": moves({
    reading: { name: "listing", writes: "held", op: own, stored: afterClaimByA, loaded: true, claiming: claimedByA },
  }),
  "read, nothing readable": moves({
    reading: {
      name: "listing",
      writes: "held",
      op: own,
      stored: { kept: [], listedAccount: undefined },
      loaded: false,
      claiming: undefined,
    },
  }),
  "read, a dropped one's": moves({}),
  "listed, its own": moves({
    listing: readyAs("allowed", afterClaimByA),
    listingAgain: readyAs("held", afterClaimByA),
  }),
  // Lists that could not be listed again: a load not counted as one that
  // worked, and kept lists back as they were before the claim.
  "listed, its own, could not be": moves({
    listing: readyAs("held", afterClaimByA),
    listingAgain: readyAs("held", { kept: bothKept.kept, listedAccount: "acct-a" }),
  }),
  "listed, a dropped one's": moves({}),
  "claim, by the owner of a kept section": moves({
    ready: {
      name: "listingAgain",
      writes: "held",
      op: fresh,
      stored: afterClaimByA,
      claiming: claimedByA,
      before: bothKept.kept,
    },
  }),
  "claim, by one with no kept section": moves({ ready: readyAs("held", bothKept) }),
  "ended, its own": moves({
    "unread, winding down": unreadAs(),
    "ready, winding down": readyAs("held", bothKept),
  }),
  "ended, a dropped one's": moves({}),
  userChanged: moves({
    unstarted: withWrites("unstarted", "changed"),
    unread: withWrites("unread", "changed"),
    "unread, winding down": withWrites("unread, winding down", "changed"),
    reading: withWrites("reading", "changed"),
    listing: withWrites("listing", "changed"),
    listingAgain: withWrites("listingAgain", "allowed"),
    ready: withWrites("ready", "allowed"),
    "ready, winding down": withWrites("ready, winding down", "allowed"),
  }),
  closing: everyPhase((name) => withWrites(name, "closed")),
  // After the user's own sign-out the lists read are kept for the others and
  // the emptied ones may be written; what ran winds down either way.
  "signedOut, by the user": moves({
    unstarted: unreadAs(),
    unread: unreadAs(),
    "unread, winding down": unreadAs(own),
    reading: unreadAs(own),
    listing: readyAs("allowed", { kept: afterClaimByA.kept, listedAccount: undefined }, own),
    listingAgain: readyAs("allowed", { kept: afterClaimByA.kept, listedAccount: undefined }, own),
    ready: readyAs("allowed", bothKept),
    "ready, winding down": readyAs("allowed", bothKept, own),
  }),
  "signedOut, automatically": moves({
    unstarted: unreadAs(),
    unread: unreadAs(),
    "unread, winding down": unreadAs(own),
    reading: unreadAs(own),
    listing: unreadAs(own),
    listingAgain: unreadAs(own),
    ready: unreadAs(),
    "ready, winding down": unreadAs(own),
  }),
};

describe("nextPhase", () => {
  const cells = (Object.keys(table) as EventName[]).flatMap((event) =>
    phaseNames.map((phase) => [event, phase, table[event][phase]] as const),
  );

  it.each(cells)("%s in %s", (event, phase, outcome) => {
    const next = nextPhase(phases[phase], events[event]);
    if (outcome === same) expect(next).toBe(phases[phase]);
    else expect(next).toEqual(outcome);
  });

  // Whether the lists may be written once the stored document has been read:
  // after a load that worked (nothing to list again, or listed again), or a
  // change of the user's; never once the window is going.
  it.each<[WritesBeforeRead, boolean, RestoredLists | undefined, RestoredLists | undefined, Writes]>([
    ["held", true, undefined, undefined, "allowed"],
    ["held", true, claimedByA, claimedByA, "allowed"],
    ["held", true, claimedByA, undefined, "held"],
    ["held", false, undefined, undefined, "held"],
    ["changed", false, undefined, undefined, "allowed"],
    ["changed", true, claimedByA, undefined, "allowed"],
    ["closed", true, undefined, undefined, "closed"],
    ["closed", false, undefined, undefined, "closed"],
  ])(
    "a listing with writes %s, loaded %s, claiming %j and listed as %j is ready with writes %s",
    (writes, loaded, claiming, restored, expected) => {
      const listing: Phase = { name: "listing", writes, op: own, stored: bothKept, loaded, claiming };
      expect(nextPhase(listing, { type: "listed", op: own, restored })).toEqual(readyAs(expected, bothKept));
    },
  );

  it.each<[PhaseName, Writes | WritesBeforeRead]>([
    ["unstarted", "changed"],
    ["reading", "closed"],
    ["listingAgain", "allowed"],
    ["ready", "closed"],
  ])("a change of the user's leaves %s with writes %s as it is", (name, writes) => {
    const phase = withWrites(name, writes);
    expect(nextPhase(phase, { type: "userChanged" })).toBe(phase);
  });

  it.each<[PhaseName, SignOutReason]>([
    ["reading", "user"],
    ["ready", "user"],
    ["ready", "unauthorized"],
  ])("a sign-out leaves %s closed: by %s", (name, reason) => {
    expect(nextPhase(withWrites(name, "closed"), { type: "signedOut", reason }).writes).toBe("closed");
  });
});

describe("what a phase allows", () => {
  // mayRestore, readEnded, restoreEnded, busy; writes allowed only where "allowed".
  it.each<[PhaseName, boolean, boolean, boolean, boolean]>([
    ["unstarted", true, false, false, false],
    ["unread", true, false, false, false],
    ["unread, winding down", false, false, false, true],
    ["reading", false, false, false, true],
    ["listing", false, true, false, true],
    ["listingAgain", false, true, true, true],
    ["ready", false, true, true, false],
    ["ready, winding down", false, true, true, true],
  ])("%s: may restore %s, read %s, restore ended %s, busy %s", (name, restore, ended, restored, isBusy) => {
    const phase = phases[name];
    expect([mayRestore(phase), readEnded(phase), restoreEnded(phase), busy(phase)]).toEqual([
      restore,
      ended,
      restored,
      isBusy,
    ]);
    expect(writesAllowed(phase)).toBe(false);
    expect(writesAllowed(withWrites(name, "allowed"))).toBe(true);
    expect(writesAllowed(withWrites(name, "closed"))).toBe(false);
  });

  it("a winding down that has ended keeps nobody waiting", () => {
    expect(busy(readyAs("held", bothKept, undefined))).toBe(false);
    expect(mayRestore(unreadAs(undefined))).toBe(true);
  });

  it.each<[PhaseName, RestoredLists | undefined, readonly RestoredLists[]]>([
    ["unstarted", undefined, []],
    ["unread, winding down", undefined, []],
    ["reading", undefined, []],
    ["listing", claimedByA, afterClaimByA.kept],
    ["listingAgain", claimedByA, afterClaimByA.kept],
    ["ready", undefined, bothKept.kept],
  ])("%s leaves unlisted what it claims and what it keeps", (name, claiming, kept) => {
    expect(unlisted(phases[name])).toEqual({ claiming, kept });
  });
});
