import type { DownloadItem, UploadItem } from "../types";

export interface TransferCounts {
  active: number;
  completed: number;
  total: number;
}

export function uploadCounts(list: readonly UploadItem[]): TransferCounts {
  const count = (test: (item: UploadItem) => boolean) => list.filter(test).length;
  return {
    active: count((item) => item.status === "uploading"),
    completed: count((item) => item.status === "completed" || item.status === "processing"),
    total: list.length,
  };
}

export function downloadCounts(list: readonly DownloadItem[]): TransferCounts {
  const count = (test: (item: DownloadItem) => boolean) => list.filter(test).length;
  return {
    active: count((item) => item.status === "downloading"),
    completed: count((item) => item.status === "completed"),
    total: list.length,
  };
}

// The uploads the project view shows ahead of its videos.
export function projectUploads(list: readonly UploadItem[], projectId: string | null | undefined): UploadItem[] {
  if (!projectId) return [];
  return list.filter((item) => item.projectId === projectId && item.status !== "completed");
}

const resumable = new Set(["paused", "failed", "pending"]);

const selected = <T>(list: readonly T[], keyOf: (item: T) => string, keys: ReadonlySet<string>) =>
  list.filter((item) => keys.has(keyOf(item)));

export const canPauseSelectedUploads = (list: readonly UploadItem[], keys: ReadonlySet<string>): boolean =>
  selected(list, (item) => item.id, keys).some((item) => item.status === "uploading");

export const canResumeSelectedUploads = (list: readonly UploadItem[], keys: ReadonlySet<string>): boolean =>
  selected(list, (item) => item.id, keys).some((item) => resumable.has(item.status));

export const canPauseSelectedDownloads = (list: readonly DownloadItem[], keys: ReadonlySet<string>): boolean =>
  selected(list, (item) => item.videoId, keys).some((item) => item.status === "downloading");

export const canResumeSelectedDownloads = (list: readonly DownloadItem[], keys: ReadonlySet<string>): boolean =>
  selected(list, (item) => item.videoId, keys).some((item) => resumable.has(item.status));
