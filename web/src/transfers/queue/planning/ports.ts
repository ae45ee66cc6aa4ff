import type { ApiClient } from "../../../api/client";
import type { FolderNode, Project } from "../../../api/records";
import type { Fetch } from "../../../lib/ports";
import type { Invoke } from "../../../shell";
import { systemTimers, type TimerHandle, type Timers } from "../../../lib/timers";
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

export interface SettingsPort extends Watchable<{
  downloadRoot: string | null;
  askDownloadPath: boolean;
  conflictStrategy: string;
}> {
  setDownloadRoot: (path: string) => void;
}

export interface LibraryPort extends Watchable<{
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
  // Applies the verdict of a verification while the item is still listed; a
  // file being verified is complete and is never deleted meanwhile.
  runVerification: (videoId: string, verdict: () => Promise<DownloadPatch>) => Promise<void>;
  // Target paths of stored downloads not listed yet (the restore is under way).
  storedDownloadPaths: () => readonly string[];
}

export interface DialogPort {
  open: (options: OpenDialogOptions) => Promise<string | string[] | null>;
}

export type TimeoutHandle = ReturnType<typeof setTimeout>;
export type IntervalHandle = TimerHandle;

export interface PlannerTimers extends Timers {
  setTimeout: (callback: () => void, ms: number) => TimeoutHandle;
  clearTimeout: (handle: TimeoutHandle) => void;
}

export const systemPlannerTimers: PlannerTimers = {
  ...systemTimers,
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => {
    clearTimeout(handle);
  },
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
