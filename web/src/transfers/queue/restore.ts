import { formatBytes } from "../../lib/format";
import type { Invoke } from "../../shell";
import type { DownloadItem, UploadItem } from "../types";
import { readDownloadItem, readUploadItem } from "./item-fields";
import type { Clock, GetStreamUrl } from "./ports";
import { withinLimit } from "./queue-context";
import { normalizeOnLoad } from "./transfer-state";

export interface RestoreDeps {
  invoke: Invoke;
  apiUrl: string;
  sessionToken: string | null | undefined;
  getStreamUrl: GetStreamUrl;
  clock: Clock;
}

// The platform's link lookup has no time limit of its own; a re-check that
// takes longer than this leaves its item as stored, so the restore ends.
export const recheckLimitMs = 15_000;

// Whose lists these are: the platform's account, or, while the account of a
// stored token is not known, the key kept beside that token. Neither: anyone's.
export interface ListsOwner {
  accountId?: string;
  sessionKey?: string;
}

// One owner's stored lists; a part the document lacked is absent.
export interface RestoredLists extends ListsOwner {
  downloads?: DownloadItem[];
  uploads?: UploadItem[];
}

const fieldOf = (value: unknown, key: string): unknown =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>)[key] : undefined;

function withoutLink(item: DownloadItem): DownloadItem {
  const copy = { ...item };
  delete copy.downloadUrl;
  return copy;
}

function pendingAgain(item: DownloadItem, fields: Partial<DownloadItem>): DownloadItem {
  return withoutLink({ ...item, status: "pending", speed: 0, eta: 0, lastUpdated: 0, ...fields });
}

const leadingInteger = (text: string | undefined): number => {
  const digits = /^\d+/.exec(text ?? "");
  return digits ? Number(digits[0]) : 0;
};

async function sizeOnDisk(invoke: Invoke, path: string): Promise<number | undefined> {
  try {
    const size = fieldOf(await invoke("get_file_info", { path }), "size");
    return typeof size === "number" ? size : 0;
  } catch {
    return undefined;
  }
}

async function verdictOnServer(
  stored: DownloadItem,
  localPath: string,
  deps: RestoreDeps,
): Promise<DownloadItem | undefined> {
  if (!deps.sessionToken) return undefined;
  try {
    const streamUrl = await deps.getStreamUrl(stored.videoId, deps.apiUrl, deps.sessionToken);
    if (!streamUrl) return undefined;
    const verdict = await deps.invoke("verify_download_file", { localPath, streamUrl });
    const status = fieldOf(verdict, "status");
    if (status !== "incomplete" && status !== "missing") return undefined;
    const message = fieldOf(verdict, "message");
    return pendingAgain(stored, { error: typeof message === "string" ? message : "" });
  } catch {
    return undefined;
  }
}

// A download stored as completed is believed only if its file is still there
// in full.
async function recheckCompleted(stored: DownloadItem, loaded: DownloadItem, deps: RestoreDeps): Promise<DownloadItem> {
  const localPath = stored.localPath ?? "";
  const size = await sizeOnDisk(deps.invoke, localPath);
  if (size === undefined) return pendingAgain(stored, { progress: 0, error: "File not found on disk" });
  if (size === 0) return pendingAgain(stored, { progress: 0, error: "File missing or empty" });
  const expected = leadingInteger(stored.sizeBytes);
  if (expected > 0 && size < expected) {
    return pendingAgain(stored, {
      progress: Math.round((size / expected) * 100),
      downloadedBytes: size,
      error: `Incomplete: ${formatBytes(size)} of ${formatBytes(expected)}`,
    });
  }
  return (await verdictOnServer(stored, localPath, deps)) ?? loaded;
}

async function restoreDownload(stored: DownloadItem, deps: RestoreDeps): Promise<DownloadItem> {
  const loaded = normalizeOnLoad(stored, "downloading");
  if (loaded.status === "pending") return withoutLink(loaded);
  if (stored.status === "completed" && stored.localPath) {
    return withinLimit(deps.clock, recheckCompleted(stored, loaded, deps), loaded, recheckLimitMs);
  }
  return loaded;
}

function restoreUpload(stored: UploadItem): UploadItem {
  const autoResume = stored.autoResume ?? (stored.status === "paused" && Boolean(stored.uploadId));
  return normalizeOnLoad({ ...stored, autoResume }, "uploading");
}

// Stored items that cannot be read are skipped, not the whole part.
function readAll<T>(values: unknown, read: (value: unknown) => T | undefined): T[] | undefined {
  if (!Array.isArray(values)) return undefined;
  return values.map(read).filter((item): item is T => item !== undefined);
}

const textOf = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

function readSection(value: unknown): RestoredLists {
  const section: RestoredLists = {};
  const downloads = readAll(fieldOf(value, "items"), readDownloadItem);
  const uploads = readAll(fieldOf(value, "uploads"), readUploadItem);
  if (downloads) section.downloads = downloads;
  if (uploads) section.uploads = uploads;
  const accountId = textOf(fieldOf(value, "accountId"));
  const sessionKey = textOf(fieldOf(value, "sessionKey"));
  if (accountId !== undefined) section.accountId = accountId;
  else if (sessionKey !== undefined) section.sessionKey = sessionKey;
  return section;
}

// Every owner's stored lists as they were saved, the document's own first
// and then those it keeps for other accounts; undefined when the stored
// document could not be read at all.
export async function readStoredLists(invoke: Invoke): Promise<RestoredLists[] | undefined> {
  let document: unknown;
  try {
    document = await invoke("get_download_state", {});
  } catch {
    return undefined;
  }
  if (typeof document !== "object" || document === null || Array.isArray(document)) return undefined;
  const others = fieldOf(document, "otherAccounts");
  const kept = Array.isArray(others)
    ? others.filter((value) => typeof value === "object" && value !== null).map(readSection)
    : [];
  return [readSection(document), ...kept];
}

// The stored lists as they are to be listed again: loaded, and the completed
// downloads re-checked.
export async function restoreTransfers(stored: RestoredLists, deps: RestoreDeps): Promise<RestoredLists> {
  const restored: RestoredLists = {};
  if (stored.downloads)
    restored.downloads = await Promise.all(stored.downloads.map((item) => restoreDownload(item, deps)));
  if (stored.uploads) restored.uploads = stored.uploads.map(restoreUpload);
  return restored;
}
