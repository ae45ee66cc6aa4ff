// The fields of the two records, by kind. An item that enters the lists (from
// a planner or from the stored state) is read through these tables: it keeps
// only the fields the record names and only values of their kind, so keys of
// a download manifest or a damaged stored value never reach the lists.
import type { DownloadItem, DownloadStatus, UploadItem, UploadStatus } from "../types";

type Kind = "text" | "number" | "boolean" | "textOrNull" | "numberOrNull" | "indexes";

const uploadFields: Record<keyof UploadItem, Kind> = {
  id: "text",
  fileName: "text",
  filePath: "text",
  fileSize: "number",
  projectId: "text",
  folderId: "textOrNull",
  relativePath: "text",
  totalChunks: "number",
  chunksCompleted: "number",
  progress: "number",
  status: "text",
  uploadId: "text",
  completedChunks: "indexes",
  uploadedBytes: "number",
  speed: "number",
  eta: "number",
  lastUpdated: "number",
  error: "text",
  retryCount: "number",
  retryAt: "number",
  autoResume: "boolean",
  fileMtimeMs: "numberOrNull",
  fileMtimeRecorded: "boolean",
  completionSentFor: "text",
};

const downloadFields: Record<keyof DownloadItem, Kind> = {
  videoId: "text",
  filename: "text",
  relativePath: "text",
  rootName: "text",
  folderId: "textOrNull",
  localPath: "text",
  sizeBytes: "text",
  overwrite: "boolean",
  downloadUrl: "text",
  progress: "number",
  downloadedBytes: "number",
  status: "text",
  expectedSizeBytes: "number",
  speed: "number",
  eta: "number",
  lastUpdated: "number",
  error: "text",
  retryCount: "number",
  autoRestartCount: "number",
  retryAt: "number",
  autoResume: "boolean",
};

const uploadStatuses: readonly UploadStatus[] = [
  "pending",
  "uploading",
  "paused",
  "failed",
  "processing",
  "completed",
  "unconfirmed",
];
const downloadStatuses: readonly DownloadStatus[] = ["pending", "downloading", "paused", "failed", "completed"];

function fits(kind: Kind, value: unknown): boolean {
  switch (kind) {
    case "text":
      return typeof value === "string";
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "boolean":
      return typeof value === "boolean";
    case "textOrNull":
      return value === null || typeof value === "string";
    case "numberOrNull":
      return value === null || fits("number", value);
    case "indexes":
      return Array.isArray(value) && value.every((entry) => Number.isInteger(entry) && (entry as number) >= 0);
  }
}

function pick(value: object, table: Record<string, Kind>): Record<string, unknown> {
  const picked: Record<string, unknown> = {};
  for (const [key, kind] of Object.entries(table)) {
    const field = (value as Record<string, unknown>)[key];
    if (fits(kind, field)) picked[key] = kind === "indexes" ? [...(field as number[])] : field;
  }
  return picked;
}

const isRecord = (value: unknown): value is object =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// An upload needs its key, its file and a known status; anything less is not
// an upload the queue could run.
export function readUploadItem(value: unknown): UploadItem | undefined {
  if (!isRecord(value)) return undefined;
  const item = pick(value, uploadFields);
  const { id, filePath, status } = item;
  if (typeof id !== "string" || id === "" || typeof filePath !== "string" || filePath === "") return undefined;
  if (typeof item.fileSize !== "number" || !uploadStatuses.includes(status as UploadStatus)) return undefined;
  return {
    fileName: "",
    projectId: "",
    folderId: null,
    totalChunks: 0,
    chunksCompleted: 0,
    progress: 0,
    ...item,
  } as UploadItem;
}

export function readDownloadItem(value: unknown): DownloadItem | undefined {
  if (!isRecord(value)) return undefined;
  const item = pick(value, downloadFields);
  if (typeof item.videoId !== "string" || item.videoId === "") return undefined;
  if (!downloadStatuses.includes(item.status as DownloadStatus)) return undefined;
  return {
    filename: "",
    relativePath: "",
    rootName: "",
    folderId: null,
    sizeBytes: "0",
    progress: 0,
    ...item,
  } as DownloadItem;
}
