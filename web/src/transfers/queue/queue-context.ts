import { createStore, type Store } from "../../lib/store";
import type { Invoke } from "../../shell";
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

// An upload's run. When its item is removed while the run is live, the run
// may still report the server upload it has just begun; that one must be
// aborted too, or it stays on the platform for good.
export interface UploadRun extends Run<UploadRunner> {
  // Set when the item was removed: the server upload it listed then, if any,
  // which the removal took care of.
  removed?: { knownUploadId: string | undefined };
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
  uploadRuns: Map<string, UploadRun>;
  downloadRuns: Map<string, Run<DownloadRunner>>;
  uploadSlots: BoundedTasks<string>;
  downloadSlots: BoundedTasks<string>;
  speedSamples: Map<string, SpeedSample>;
  // Completed downloads whose file is being verified: their file is complete
  // whatever the item shows meanwhile.
  verifying: Set<string>;
  // Actions under way during which no run may start (see `withSchedulersHeld`);
  // `ended` once the user chose to close: from then on nothing starts again.
  schedulerHolds: { count: number; ended: boolean };
  // Something the user asked for changed the lists (saving may begin).
  userChanged: () => void;
  // Writes the waiting save now; answers whether every save so far worked.
  saveNow: () => Promise<boolean>;
  // Lets the schedulers look again (a slot or a hold was given up).
  reschedule: () => void;
}

export type ContextDeps = Omit<
  QueueContext,
  | "store"
  | "uploadRuns"
  | "downloadRuns"
  | "uploadSlots"
  | "downloadSlots"
  | "speedSamples"
  | "verifying"
  | "schedulerHolds"
>;

export function createQueueContext(deps: ContextDeps): QueueContext {
  const onRunEnded = () => {
    deps.reschedule();
  };
  return {
    ...deps,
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
    verifying: new Set(),
    schedulerHolds: { count: 0, ended: false },
  };
}

// The schedulers start runs only for a signed-in user and outside a hold.
export const schedulersMayStart = (context: QueueContext): boolean =>
  hasSessionToken(context) && context.schedulerHolds.count === 0 && !context.schedulerHolds.ended;

// Runs an action that stops runs and then waits for the native side. A run
// that ends during the wait frees its slot; were the schedulers to hand that
// slot on, the new run would escape the action (running on behind a list that
// says "paused", writing to a file just deleted, or carrying a token being
// signed out). So neither direction starts anything until the action is over,
// and what the list then says is what runs.
export async function withSchedulersHeld<R>(context: QueueContext, action: () => Promise<R>): Promise<R> {
  context.schedulerHolds.count += 1;
  try {
    return await action();
  } finally {
    context.schedulerHolds.count -= 1;
    context.reschedule();
  }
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

const hasSessionToken = (context: QueueContext): boolean => Boolean(context.session.getSnapshot().sessionToken);

// Marks a run superseded and answers its service, if a run is live.
export function supersede<S>(runs: Map<string, Run<S>>, key: string): S | undefined {
  const run = runs.get(key);
  if (run === undefined) return undefined;
  run.superseded = true;
  return run.service;
}

export const ignore = (): undefined => undefined;

// The outcome of `work`, or `fallback` once `ms` have passed without one.
export function withinLimit<T>(clock: Clock, work: Promise<T>, fallback: T, ms: number): Promise<T> {
  let timer: unknown;
  const late = new Promise<T>((resolve) => {
    timer = clock.setTimeout(() => {
      resolve(fallback);
    }, ms);
  });
  return Promise.race([work, late]).finally(() => {
    clock.clearTimeout(timer);
  });
}

// Wraps an action the user takes: it counts as a change of the user's for saving.
export const userAction =
  (context: QueueContext) =>
  <A extends unknown[], R>(action: (...args: A) => R) =>
  (...args: A): R => {
    context.userChanged();
    return action(...args);
  };
