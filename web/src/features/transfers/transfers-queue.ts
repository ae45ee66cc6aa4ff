import type { ReadableStore } from "../../lib/store";
import type { DownloadItem, UploadItem } from "../../transfers/types";

// What the panel reads from the transfer queue and which of its actions it
// calls; the queue satisfies it as it is, and tests pass a small double.
export interface TransfersSnapshot {
  uploads: readonly UploadItem[];
  downloads: readonly DownloadItem[];
  selectedUploadIds: ReadonlySet<string>;
  selectedDownloadIds: ReadonlySet<string>;
}

export interface UploadQueueActions {
  pauseUpload: (id: string) => unknown;
  resumeUpload: (item: UploadItem) => unknown;
  retryUpload: (item: UploadItem) => unknown;
  removeUpload: (id: string) => unknown;
  toggleUploadSelection: (id: string) => unknown;
  handlePauseSelectedUploads: () => unknown;
  handleResumeSelectedUploads: () => unknown;
  handleRemoveSelectedUploads: () => unknown;
  handleUploadAllPending: () => unknown;
}

export interface DownloadQueueActions {
  pauseDownload: (item: DownloadItem) => unknown;
  requeueDownload: (item: DownloadItem) => unknown;
  // Stops a running download itself before it drops the item.
  removeDownload: (videoId: string) => unknown;
  toggleDownloadSelection: (videoId: string) => unknown;
  handlePauseSelectedDownloads: () => unknown;
  handleResumeSelectedDownloads: () => unknown;
  handleRemoveSelectedDownloads: () => unknown;
  handlePauseAllDownloads: () => unknown;
  handleResumeAllDownloads: () => unknown;
  handleClearCompletedDownloads: () => unknown;
  handleClearAllDownloads: () => unknown;
}

export interface TransfersQueue extends ReadableStore<TransfersSnapshot>, UploadQueueActions, DownloadQueueActions {}

// The panel's actions that are not the queue's: the download planner's
// verification and the file manager's reveal.
export interface TransfersExtras {
  verifyDownload: (item: DownloadItem) => unknown;
  handleVerifyAll: () => unknown;
  openPath: (path: string) => unknown;
}
