import type { UploadItem, UploadStatus } from "../transfers/types";
import { chooseChunkSize } from "../transfers/uploads/chunk-plan";
import { countConfirmedBytes } from "../transfers/uploads/upload-progress";

// The percentage the project view shows for an upload: the driver's own figure
// once it has one, else the share of confirmed chunks. Whole numbers, since
// the driver's figure is a raw ratio ("33.33333%" is no label).
export function uploadProgressValue(item: Pick<UploadItem, "progress" | "chunksCompleted" | "totalChunks">): number {
  if (item.progress > 0) return Math.round(item.progress);
  if (item.totalChunks === 0) return 0;
  return Math.round((item.chunksCompleted / item.totalChunks) * 100);
}

export function confirmedBytes(item: Pick<UploadItem, "uploadedBytes" | "completedChunks" | "fileSize">): number {
  if (item.uploadedBytes !== undefined) return item.uploadedBytes;
  return countConfirmedBytes(item.completedChunks ?? [], chooseChunkSize(item.fileSize), item.fileSize);
}

export type UploadAction = "pause" | "resume" | "retry";

// What an upload's status lets the user do to it where the project shows it,
// beside removing it: at most one thing, so the views never disagree on it.
const offeredAction: Partial<Record<UploadStatus, UploadAction>> = {
  uploading: "pause",
  paused: "resume",
  failed: "retry",
  unconfirmed: "retry",
};

export function uploadActionOf(status: UploadStatus): UploadAction | undefined {
  return offeredAction[status];
}
