import type { DownloadItem, UploadItem } from "../types";

// The transfer-state document the native host stores as it receives it.
export interface DownloadState {
  version: 2;
  savedAt: number;
  items: DownloadItem[];
  uploads: UploadItem[];
  // The account whose lists these are; a document without it (or without
  // `sessionKey`) is anyone's.
  accountId?: string;
  // While that account was not known: the key kept beside its stored token.
  sessionKey?: string;
  // The lists of other accounts, kept until each signs in again.
  otherAccounts?: KeptLists[];
}

export interface KeptLists {
  accountId?: string;
  sessionKey?: string;
  items: DownloadItem[];
  uploads: UploadItem[];
}

interface Restartable {
  status: string;
  autoResume?: boolean;
  retryAt?: number;
  speed?: number;
  eta?: number;
  lastUpdated?: number;
}

// One copy per item, without the keys that go: the document is built from
// both full lists at every save.
function normalize<T extends Restartable>(item: T, waiting: boolean, dropped?: keyof T): T {
  const copy: Record<string, unknown> = {};
  for (const key in item) {
    if (key !== dropped && !(waiting && key === "retryAt")) copy[key] = item[key];
  }
  copy.speed = 0;
  copy.eta = 0;
  copy.lastUpdated = 0;
  // Whatever was running or waiting is stored as waiting, due at once.
  if (waiting) {
    copy.status = "pending";
    copy.autoResume = true;
  }
  return copy as T;
}

const isWaiting = (item: Restartable, activeStatus: string) =>
  item.status === activeStatus || item.status === "pending";

export function normalizeForSave<T extends Restartable>(item: T, activeStatus: string): T {
  return normalize(item, isWaiting(item, activeStatus));
}

// A pause that was to continue by itself (a network issue, a closed window)
// counts as waiting too; a pause by the user stays.
export function normalizeOnLoad<T extends Restartable>(item: T, activeStatus: string): T {
  const pausedToResume = item.status === "paused" && item.autoResume === true;
  return normalize(item, isWaiting(item, activeStatus) || pausedToResume);
}

export function buildDownloadState(
  downloads: readonly DownloadItem[],
  uploads: readonly UploadItem[],
  now: number = Date.now(),
): DownloadState {
  return {
    version: 2,
    savedAt: now,
    items: downloads.map((item) => normalize(item, isWaiting(item, "downloading"), "downloadUrl")),
    uploads: uploads.map((item) => normalizeForSave(item, "uploading")),
  };
}
