import type { ApiClient } from "../../../api/client";
import type { FolderNode, Project } from "../../../api/records";
import type { Fetch, Invoke } from "../../../lib/ports";
import type { OpenDialogOptions } from "../../../shell/dialog";
import type { DownloadItem, DownloadPatch, UploadItem, UploadPatch } from "../../types";

// What the planner uses of the other stores, as small structural types, so
// that it depends on no store's implementation and tests can pass doubles.
export interface Watchable<S> {
  getSnapshot: () => S;
  subscribe: (listener: () => void) => () => void;
}

export interface SessionPort extends Watchable<{ apiUrl: string; sessionToken: string }> {
  api: ApiClient;
}

export interface SettingsPort
  extends Watchable<{ downloadRoot: string; askDownloadPath: boolean; conflictStrategy: string }> {
  setDownloadRoot: (path: string) => void;
}

export interface LibraryPort
  extends Watchable<{
    currentProject: Project | null;
    currentFolderId: string | null;
    folderTree: FolderNode[];
  }> {
  fetchFolders: (projectId: string) => Promise<void>;
}

export interface QueuePort extends Watchable<{ downloads: DownloadItem[]; uploads: UploadItem[] }> {
  addDownloads: (items: DownloadItem[]) => void;
  addUploads: (items: UploadItem[]) => void;
  patchDownload: (videoId: string, patch: DownloadPatch) => void;
  patchUpload: (id: string, patch: UploadPatch) => void;
}

export interface DialogPort {
  open: (options: OpenDialogOptions) => Promise<string | string[] | null>;
}

export type TimeoutHandle = ReturnType<typeof setTimeout>;
export type IntervalHandle = ReturnType<typeof setInterval>;

export interface PlannerTimers {
  setTimeout: (callback: () => void, ms: number) => TimeoutHandle;
  clearTimeout: (handle: TimeoutHandle) => void;
  setInterval: (callback: () => void, ms: number) => IntervalHandle;
  clearInterval: (handle: IntervalHandle) => void;
  now: () => number;
}

// Looked up at each call, so that fake timers a test installs are the ones used.
export const systemPlannerTimers: PlannerTimers = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => {
    clearTimeout(handle);
  },
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => {
    clearInterval(handle);
  },
  now: () => Date.now(),
};

export interface PlannerDeps {
  session: SessionPort;
  settings: SettingsPort;
  library: LibraryPort;
  queue: QueuePort;
  invoke: Invoke;
  dialog: DialogPort;
  // The download-link lookup (`getStreamUrl`) takes a fetch of its own.
  fetch: Fetch;
  timers: PlannerTimers;
  // Opens the transfers panel on its downloads tab.
  showDownloads: () => void;
}

export const delay = (timers: PlannerTimers, ms: number): Promise<void> =>
  new Promise((resolve) => timers.setTimeout(resolve, ms));
