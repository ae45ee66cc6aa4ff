import { createStore } from "../../../src/lib/store";
import type { TransfersQueue, TransfersSnapshot } from "../../../src/features/transfers";
import type { DownloadItem, UploadItem } from "../../../src/transfers/types";

export const KiB = 1024;
export const MiB = 1024 * KiB;

export function upload(id: string, overrides: Partial<UploadItem> = {}): UploadItem {
  return {
    id,
    fileName: `${id}.mov`,
    filePath: `/media/${id}.mov`,
    fileSize: MiB,
    projectId: "p1",
    folderId: null,
    totalChunks: 1,
    chunksCompleted: 0,
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

export function download(videoId: string, overrides: Partial<DownloadItem> = {}): DownloadItem {
  return {
    videoId,
    filename: `${videoId}.mp4`,
    relativePath: `Cuts/${videoId}.mp4`,
    rootName: "Project",
    folderId: null,
    sizeBytes: "2048",
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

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
    store.update((state) => ({ downloads: state.downloads.map((item) => (item.videoId === videoId ? { ...item, ...patch } : item)) }));
  };
  const patchUpload = (id: string, patch: Partial<UploadItem>) => {
    store.update((state) => ({ uploads: state.uploads.map((item) => (item.id === id ? { ...item, ...patch } : item)) }));
  };
  return { queue, store, calls, patchDownload, patchUpload };
}
