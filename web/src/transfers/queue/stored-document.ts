// The stored transfer-state document as sections of lists, one per owner:
// whose each section is, which of them the one signed in claims, which are
// kept for their owners, and the document a write builds from them. Nothing
// here changes what it is given.
import type { GuardedLists } from "./close-guard";
import type { ListsOwner, RestoredLists } from "./restore";
import { buildDownloadState, type DownloadState, type KeptLists } from "./transfer-state";

// Lists saved under the key of a token whose account was never learned come
// back only with that token; once it has been refused, nothing claims them,
// yet they are written back with every save and hold their targets. So only
// the most recent ones are kept, at most this many.
export const keptUnknownSessionsMax = 10;

// Documents list their sections newest first (a save writes its own lists,
// then those it keeps in the order it read them), so the oldest go.
function withinKeptLimit(sections: readonly RestoredLists[]): RestoredLists[] {
  let unknown = 0;
  return sections.filter(
    (section) =>
      section.accountId !== undefined || section.sessionKey === undefined || ++unknown <= keptUnknownSessionsMax,
  );
}

// Earlier items first, then those of `later` not already listed.
export function mergedWithRestored<T>(current: T[], restored: T[] | undefined, keyOf: (item: T) => string): T[] {
  if (restored === undefined) return current;
  const keys = new Set(restored.map(keyOf));
  return [...restored, ...current.filter((item) => !keys.has(keyOf(item)))];
}

// The lists in order, each item kept unless an earlier list has its key; in
// one pass, since a document may hold many sections. Undefined when no list
// is there.
function mergedInOrder<T>(lists: readonly (T[] | undefined)[], keyOf: (item: T) => string): T[] | undefined {
  let merged: T[] | undefined;
  const earlier = new Set<string>();
  for (const list of lists) {
    if (list === undefined) continue;
    merged ??= [];
    for (const item of list) if (!earlier.has(keyOf(item))) merged.push(item);
    for (const item of list) earlier.add(keyOf(item));
  }
  return merged;
}

function mergedSections(sections: readonly RestoredLists[]): RestoredLists | undefined {
  if (sections.length === 0) return undefined;
  const merged: RestoredLists = {};
  const downloads = mergedInOrder(
    sections.map((section) => section.downloads),
    (item) => item.videoId,
  );
  const uploads = mergedInOrder(
    sections.map((section) => section.uploads),
    (item) => item.id,
  );
  if (downloads) merged.downloads = downloads;
  if (uploads) merged.uploads = uploads;
  return merged;
}

// Whether stored lists belong to who is signed in: lists of no one in
// particular do; an account's lists wait while the account is not known; the
// lists of a stored token whose account was not known come back only with
// that token.
function ownership(section: ListsOwner, me: ListsOwner): "mine" | "theirs" | "unknown" {
  if (section.accountId !== undefined) {
    if (me.accountId === undefined) return "unknown";
    return section.accountId === me.accountId ? "mine" : "theirs";
  }
  if (section.sessionKey !== undefined) return section.sessionKey === me.sessionKey ? "mine" : "theirs";
  return "mine";
}

// What a document records of an owner: the account when known, else the key.
export const ownerFields = (owner: ListsOwner): ListsOwner =>
  owner.accountId !== undefined
    ? { accountId: owner.accountId }
    : owner.sessionKey !== undefined
      ? { sessionKey: owner.sessionKey }
      : {};

export interface Claimed {
  // The sections that are `me`'s, merged; undefined when none is.
  mine: RestoredLists | undefined;
  // The account those sections name, if any does.
  account: string | undefined;
  // The others, within the limit: kept for their owners.
  kept: RestoredLists[];
}

// Splits `sections` into those that are now known to be `me`'s and the rest.
export function claimed(sections: readonly RestoredLists[], me: ListsOwner): Claimed {
  const mine = sections.filter((section) => ownership(section, me) === "mine");
  return {
    mine: mergedSections(mine),
    account: mine.find((section) => section.accountId !== undefined)?.accountId,
    kept: withinKeptLimit(sections.filter((section) => ownership(section, me) !== "mine")),
  };
}

function keptForSave(section: RestoredLists): KeptLists {
  return { ...ownerFields(section), items: section.downloads ?? [], uploads: section.uploads ?? [] };
}

// What one write holds, fixed when its lists are taken: the lists, whose they
// are, that owner's stored lists not listed yet, and the other owners' lists
// as they stood. A write may run long after (behind one that hangs), when
// someone else is signed in or no one is; it is still written for this owner.
export interface TakenLists extends GuardedLists {
  at: number;
  owner: ListsOwner;
  claiming: RestoredLists | undefined;
  kept: readonly RestoredLists[];
}

export function documentOf(taken: TakenLists): DownloadState {
  const state = buildDownloadState(taken.downloads, taken.uploads, taken.at);
  const document: DownloadState = {
    ...state,
    items: mergedWithRestored(state.items, taken.claiming?.downloads, (item) => item.videoId),
    uploads: mergedWithRestored(state.uploads, taken.claiming?.uploads, (item) => item.id),
    ...taken.owner,
  };
  if (taken.kept.length > 0) document.otherAccounts = taken.kept.map(keptForSave);
  return document;
}
