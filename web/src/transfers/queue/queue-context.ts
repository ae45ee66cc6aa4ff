import { createStore, type Store } from "../../lib/store";
import type { Invoke } from "../../lib/ports";
import { BoundedTasks } from "../shared/bounded-tasks";
import type { DownloadItem, DownloadPatch, UploadItem, UploadPatch } from "../types";
import { patchItems } from "./list-ops";
import type {
  Clock,
  CreateDownloadRunner,
  CreateUploadRunner,
  DownloadRunner,
  LibraryPort,
  SessionPort,
  SettingsPort,
  UploadRunner,
} from "./ports";
import type { SpeedSample } from "./download-speed";

export const maxConcurrentTransfers = 3;

export interface TransferQueueSnapshot {
  uploads: UploadItem[];
  downloads: DownloadItem[];
  selectedUploadIds: ReadonlySet<string>;
  selectedDownloadIds: ReadonlySet<string>;
}

// One run of one item. A run that was stopped from outside is superseded: it
// keeps its key (and its slot) until it has ended, but what it still reports
// no longer decides the item's state.
export interface Run<S> {
  service: S;
  superseded: boolean;
}

export interface QueueContext {
  store: Store<TransferQueueSnapshot>;
  invoke: Invoke;
  clock: Clock;
  session: SessionPort;
  settings: SettingsPort;
  library: LibraryPort;
  createUploadService: CreateUploadRunner;
  createDownloadService: CreateDownloadRunner;
  uploadRuns: Map<string, Run<UploadRunner>>;
  downloadRuns: Map<string, Run<DownloadRunner>>;
  uploadSlots: BoundedTasks<string>;
  downloadSlots: BoundedTasks<string>;
  speedSamples: Map<string, SpeedSample>;
  // Something the user asked for changed the lists (saving may begin).
  userChanged: () => void;
}

export type ContextDeps = Omit<
  QueueContext,
  "store" | "uploadRuns" | "downloadRuns" | "uploadSlots" | "downloadSlots" | "speedSamples"
> & {
  // A run has ended and freed its slot.
  onRunEnded: () => void;
};

export function createQueueContext(deps: ContextDeps): QueueContext {
  const { onRunEnded, ...rest } = deps;
  return {
    ...rest,
    store: createStore<TransferQueueSnapshot>({
      uploads: [],
      downloads: [],
      selectedUploadIds: new Set(),
      selectedDownloadIds: new Set(),
    }),
    uploadRuns: new Map(),
    downloadRuns: new Map(),
    uploadSlots: new BoundedTasks(maxConcurrentTransfers, onRunEnded),
    downloadSlots: new BoundedTasks(maxConcurrentTransfers, onRunEnded),
    speedSamples: new Map(),
  };
}

export function setUploads(context: QueueContext, change: (list: UploadItem[]) => UploadItem[]): void {
  context.store.update((state) => ({ uploads: change(state.uploads) }));
}

export function setDownloads(context: QueueContext, change: (list: DownloadItem[]) => DownloadItem[]): void {
  context.store.update((state) => ({ downloads: change(state.downloads) }));
}

export function patchUpload(
  context: QueueContext,
  id: string,
  patch: UploadPatch | ((item: UploadItem) => UploadPatch),
): void {
  setUploads(context, (list) => patchItems(list, (item) => item.id === id, patch));
}

export function patchDownload(
  context: QueueContext,
  videoId: string,
  patch: DownloadPatch | ((item: DownloadItem) => DownloadPatch),
): void {
  setDownloads(context, (list) => patchItems(list, (item) => item.videoId === videoId, patch));
}

export const findUpload = (context: QueueContext, id: string): UploadItem | undefined =>
  context.store.getSnapshot().uploads.find((item) => item.id === id);

export const findDownload = (context: QueueContext, videoId: string): DownloadItem | undefined =>
  context.store.getSnapshot().downloads.find((item) => item.videoId === videoId);

export const hasSessionToken = (context: QueueContext): boolean => Boolean(context.session.getSnapshot().sessionToken);

// Marks a run superseded and answers its service, if a run is live.
export function supersede<S>(runs: Map<string, Run<S>>, key: string): S | undefined {
  const run = runs.get(key);
  if (run === undefined) return undefined;
  run.superseded = true;
  return run.service;
}

export const ignore = (): undefined => undefined;

// Wraps an action the user takes: it counts as a change of the user's for saving.
export const userAction =
  (context: QueueContext) =>
  <A extends unknown[], R>(action: (...args: A) => R) =>
  (...args: A): R => {
    context.userChanged();
    return action(...args);
  };
