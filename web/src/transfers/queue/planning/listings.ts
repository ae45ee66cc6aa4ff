import { pathSegment, withQuery, type ApiClient } from "../../../api/client";
import { fieldOf, strictJson, textField } from "../../../api/http-json";

// The platform's answers are read through the fields planning needs and
// nothing else: no key the server adds can reach a queued item.
export const textOf = (raw: unknown, key: string): string | undefined => {
  const value = fieldOf(raw, key);
  return typeof value === "string" ? value : undefined;
};

const nonEmptyText = (raw: unknown, key: string): string | undefined => {
  const value = textOf(raw, key);
  return value === "" ? undefined : value;
};

// Sizes come as numbers or decimal texts; anything else is unknown (0).
export function sizeOf(value: unknown): number {
  if (typeof value === "number") return Number.isSafeInteger(value) && value > 0 ? value : 0;
  if (typeof value === "string" && /^\d+$/.test(value)) return sizeOf(Number(value));
  return 0;
}

export interface ListedVideo {
  id: string;
  filename?: string;
  name?: string;
  folderId: string | null;
  relativePath?: string;
  size: number;
  status?: string;
  createdAt?: string;
}

export function readVideo(raw: unknown): ListedVideo | undefined {
  const id = nonEmptyText(raw, "id");
  if (id === undefined) return undefined;
  return {
    id,
    filename: textOf(raw, "filename"),
    name: textOf(raw, "name"),
    folderId: nonEmptyText(raw, "folderId") ?? null,
    relativePath: textOf(raw, "relativePath"),
    size: sizeOf(fieldOf(raw, "size")),
    status: textOf(raw, "status"),
    createdAt: textOf(raw, "createdAt"),
  };
}

export interface ManifestEntry {
  videoId: string;
  filename?: string;
  name?: string;
  folderId: string | null;
  size: number;
  downloadUrl?: string;
}

export function readManifestEntry(raw: unknown): ManifestEntry | undefined {
  const videoId = nonEmptyText(raw, "videoId");
  if (videoId === undefined) return undefined;
  return {
    videoId,
    filename: textOf(raw, "filename"),
    name: textOf(raw, "name"),
    folderId: nonEmptyText(raw, "folderId") ?? null,
    size: sizeOf(fieldOf(raw, "size")) || sizeOf(fieldOf(raw, "sizeBytes")),
    downloadUrl: nonEmptyText(raw, "downloadUrl"),
  };
}

const readAll = <T>(list: unknown, read: (raw: unknown) => T | undefined): T[] =>
  Array.isArray(list) ? list.flatMap((raw) => read(raw) ?? []) : [];

export interface Manifest {
  rootName?: string;
  // Absent when the platform has no manifest for the project.
  items?: ManifestEntry[];
}

const failureText = (json: unknown, fallback: string): string =>
  textField(json, "error") ?? textField(json, "message") ?? fallback;

export async function fetchManifest(api: ApiClient, projectId: string): Promise<Manifest> {
  const answer = await api.request("GET", `/api/projects/${pathSegment(projectId)}/download-manifest`);
  const json = strictJson(answer);
  if (!answer.ok || fieldOf(json, "success") === false) {
    throw new Error(failureText(json, "Failed to get download manifest"));
  }
  const data = fieldOf(json, "data");
  const items = fieldOf(data, "items");
  return {
    rootName: textOf(data, "rootName") || undefined,
    items: Array.isArray(items) ? readAll(items, readManifestEntry) : undefined,
  };
}

// A listing that fails is a failure of the planning: queuing part of what
// was asked for as if it were all would hide the loss.
async function listVideos(api: ApiClient, path: string): Promise<ListedVideo[]> {
  const answer = await api.request("GET", path);
  const json = strictJson(answer);
  if (!answer.ok) throw new Error(failureText(json, `Failed to list videos (${answer.status})`));
  return readAll(fieldOf(json, "data"), readVideo);
}

export const listProjectVideos = (api: ApiClient, projectId: string, folderId?: string | null) =>
  listVideos(api, withQuery("/api/videos", { projectId, folderId }));

export const listFolderVideos = (api: ApiClient, folderId: string) =>
  listVideos(api, `/api/folders/${pathSegment(folderId)}/videos`);

// Each video once, in order of first appearance.
export function uniqueBy<T>(videos: readonly T[], keyOf: (video: T) => string): T[] {
  const seen = new Set<string>();
  return videos.filter((video) => !seen.has(keyOf(video)) && seen.add(keyOf(video)));
}

const processingWords = ["process", "transcod", "upload"];
const readyStatuses = ["ready", "completed", "done"];

export const isReadyStatus = (status: string | undefined): boolean =>
  readyStatuses.includes((status ?? "").toLowerCase());

export function isStillProcessing(status: string | undefined): boolean {
  const lower = (status ?? "").toLowerCase();
  return lower === "pending" || processingWords.some((word) => lower.includes(word));
}

export const isDownloadable = (video: { status?: string }): boolean =>
  isReadyStatus(video.status) || !isStillProcessing(video.status);
