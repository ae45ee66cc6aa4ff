import type { DownloadItem, UploadItem } from "../types";

// The transfer-state document the native host stores as it receives it.
export interface DownloadState {
  version: 2;
  savedAt: number;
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

function withoutKey<T extends object>(item: T, key: keyof T): T {
  const copy = { ...item };
  Reflect.deleteProperty(copy, key);
  return copy;
}

// Whatever was running or waiting is stored as waiting, due at once.
function normalize<T extends Restartable>(item: T, waiting: boolean): T {
  const copy = { ...item, speed: 0, eta: 0, lastUpdated: 0 };
  if (!waiting) return copy;
  return withoutKey({ ...copy, status: "pending", autoResume: true }, "retryAt");
}

export function normalizeForSave<T extends Restartable>(item: T, activeStatus: string): T {
  return normalize(item, item.status === activeStatus || item.status === "pending");
}

// A pause that was to continue by itself (a network issue, a closed window)
// counts as waiting too; a pause by the user stays.
export function normalizeOnLoad<T extends Restartable>(item: T, activeStatus: string): T {
  const pausedToResume = item.status === "paused" && item.autoResume === true;
  return normalize(item, item.status === activeStatus || item.status === "pending" || pausedToResume);
}

export function buildDownloadState(
  downloads: readonly DownloadItem[],
  uploads: readonly UploadItem[],
  now: number = Date.now(),
): DownloadState {
  return {
    version: 2,
    savedAt: now,
    items: downloads.map((item) => withoutKey(normalizeForSave(item, "downloading"), "downloadUrl")),
    uploads: uploads.map((item) => normalizeForSave(item, "uploading")),
  };
}
