// The transfer queue: what the composition root builds and the screens read.
export {
  createTransferQueue,
  connectionRestoredText,
  type TransferQueue,
  type TransferQueueDeps,
} from "./transfer-queue";
export { maxConcurrentTransfers, type TransferQueueSnapshot } from "./queue-context";
export {
  canPauseSelectedDownloads,
  canPauseSelectedUploads,
  canResumeSelectedDownloads,
  canResumeSelectedUploads,
  downloadCounts,
  projectUploads,
  uploadCounts,
  type TransferCounts,
} from "./derived";
export { isRetryDue } from "./list-ops";
export { noProgressText } from "./download-speed";
export { closeDialog } from "./close-guard";
export { buildDownloadState, normalizeForSave, normalizeOnLoad, type DownloadState } from "./transfer-state";
export type * from "./ports";
