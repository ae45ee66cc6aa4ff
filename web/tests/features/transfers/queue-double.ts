import { createStore } from "../../../src/lib/store";
import type { TransfersQueue, TransfersSnapshot } from "../../../src/features/transfers";
import type { DownloadItem, UploadItem } from "../../../src/transfers/types";
import { downloadItem, MiB, uploadItem } from "../../transfers/queue/support/queue-harness";

export { MiB };
export const KiB = 1024;

// The queue tests' items, drawn as the panel's tables expect them: a 1 MiB
// upload, and a 2 KiB download in a folder that is not placed on disk yet.
export const upload = (id: string, overrides: Partial<UploadItem> = {}): UploadItem =>
  uploadItem(id, { fileSize: MiB, ...overrides });

export const download = (videoId: string, overrides: Partial<DownloadItem> = {}): DownloadItem =>
  downloadItem(videoId, { relativePath: `Cuts/${videoId}.mp4`, localPath: undefined, sizeBytes: "2048", ...overrides });

export type Call = [name: string, ...args: unknown[]];

// A queue that records every action it is asked for; only the selection
// toggles change its state, as the queue's own do.
export function queueDouble(initial: Partial<TransfersSnapshot> = {}) {
  const store = createStore<TransfersSnapshot>({
    uploads: [],
    downloads: [],
    selectedUploadIds: new Set(),
    selectedDownloadIds: new Set(),
    ...initial,
  });
  const calls: Call[] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
    };
  const toggle = (key: "selectedUploadIds" | "selectedDownloadIds") => (id: string) => {
    store.update((state) => {
      const next = new Set(state[key]);
      if (!next.delete(id)) next.add(id);
      return { [key]: next };
    });
  };
  const queue: TransfersQueue = {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    pauseUpload: record("pauseUpload"),
    resumeUpload: record("resumeUpload"),
    retryUpload: record("retryUpload"),
    removeUpload: record("removeUpload"),
    toggleUploadSelection: toggle("selectedUploadIds"),
    handlePauseSelectedUploads: record("handlePauseSelectedUploads"),
    handleResumeSelectedUploads: record("handleResumeSelectedUploads"),
    handleRemoveSelectedUploads: record("handleRemoveSelectedUploads"),
    handleUploadAllPending: record("handleUploadAllPending"),
    pauseDownload: record("pauseDownload"),
    requeueDownload: record("requeueDownload"),
    removeDownload: record("removeDownload"),
    toggleDownloadSelection: toggle("selectedDownloadIds"),
    handlePauseSelectedDownloads: record("handlePauseSelectedDownloads"),
    handleResumeSelectedDownloads: record("handleResumeSelectedDownloads"),
    handleRemoveSelectedDownloads: record("handleRemoveSelectedDownloads"),
    handlePauseAllDownloads: record("handlePauseAllDownloads"),
    handleResumeAllDownloads: record("handleResumeAllDownloads"),
    handleClearCompletedDownloads: record("handleClearCompletedDownloads"),
    handleClearAllDownloads: record("handleClearAllDownloads"),
  };
  // As the queue does: a new list in which only the patched item is a new object.
  const patchDownload = (videoId: string, patch: Partial<DownloadItem>) => {
    store.update((state) => ({
      downloads: state.downloads.map((item) => (item.videoId === videoId ? { ...item, ...patch } : item)),
    }));
  };
  const patchUpload = (id: string, patch: Partial<UploadItem>) => {
    store.update((state) => ({
      uploads: state.uploads.map((item) => (item.id === id ? { ...item, ...patch } : item)),
    }));
  };
  return { queue, store, calls, patchDownload, patchUpload };
}
