import { formatBytes } from "../../lib/format";
import type { DownloadItem, DownloadJob, DownloadPatch } from "../types";
import { isSilent, progressStep, silencePatch } from "./download-speed";
import { joinUnderRoot, safeSegments } from "./planning/target-paths";
import { isRetryDue, patchItems, toggled, withoutItems, withoutKeys } from "./list-ops";
import type { DownloadProgress, DownloadRunner } from "./ports";
import {
  findDownload,
  ignore,
  patchDownload,
  schedulersMayStart,
  setDownloads,
  supersede,
  userAction,
  withSchedulersHeld,
  type QueueContext,
  type Run,
} from "./queue-context";

interface DownloadResult {
  finalSize: number;
  expectedSize: number;
}

const logError = (...args: unknown[]) => {
  console.error(...args);
};

export function downloadJob(item: DownloadItem): DownloadJob {
  const lastSegment = item.relativePath.split("/").pop();
  return { ...item, id: item.videoId, fileName: item.filename || lastSegment || "video" };
}

// An item without a target path (only a stored document holds one) has it
// laid out under the same rules as every planned path, so that its names
// cannot reach outside the download root; without a name left, the file is
// named after the video.
export function localPathOf(item: DownloadItem, root: string | null | undefined): string {
  if (item.localPath !== undefined) return item.localPath;
  const relative = safeSegments(item.relativePath);
  const fileName =
    relative.length > 0
      ? []
      : [safeSegments(item.filename).join("_") || safeSegments(item.videoId).join("_") || "video"];
  return joinUnderRoot(root ?? "", [...safeSegments(item.rootName), ...relative, ...fileName]);
}

// A completed item that was queued again or removed meanwhile is not judged.
function failCompleted(context: QueueContext, videoId: string, error: string): void {
  patchDownload(context, videoId, (item) => (item.status === "completed" ? { status: "failed", error } : {}));
}

export async function checkDownloadedFile(
  context: QueueContext,
  localPath: string,
  result: DownloadResult,
  videoId: string,
): Promise<void> {
  let size: number;
  try {
    const info = await context.invoke("get_file_info", { path: localPath });
    const reported = (info as { size?: unknown } | null)?.size;
    size = typeof reported === "number" ? reported : 0;
  } catch (failure) {
    console.warn(`File verification failed for ${videoId}:`, failure);
    return;
  }
  if (size === 0) {
    logError(`Downloaded file is empty: ${localPath}`);
    failCompleted(context, videoId, "Downloaded file is empty");
    return;
  }
  const expected = result.expectedSize;
  if (expected > 0 && size !== expected) {
    logError(`File size mismatch for ${videoId}: download reported ${expected}, disk has ${size}`);
    failCompleted(context, videoId, `File incomplete: ${formatBytes(size)} of ${formatBytes(expected)}`);
  }
}

const completedPatch: DownloadPatch = {
  status: "completed",
  progress: 100,
  speed: 0,
  eta: 0,
  autoResume: false,
  retryAt: undefined,
  error: undefined,
};

function driverUpdate(context: QueueContext, run: Run<DownloadRunner>, key: string) {
  return (videoId: string, patch: DownloadPatch) => {
    if (run.superseded || videoId !== key) return;
    // An attempt starts. A file that starts empty is measured from the
    // attempt's start; a partial file from its first event, since the bytes it
    // starts with are known only then (the item's count may lag the disk by a
    // save or more, which would read as a burst of speed).
    if (patch.lastUpdated) {
      if (findDownload(context, key)?.downloadedBytes === 0)
        context.speedSamples.set(key, { at: patch.lastUpdated, bytes: 0 });
      else context.speedSamples.delete(key);
    }
    patchDownload(context, key, patch);
  };
}

async function downloadRun(context: QueueContext, item: DownloadItem, root: string | null | undefined): Promise<void> {
  const { videoId } = item;
  const { apiUrl, sessionToken } = context.session.getSnapshot();
  const run = { superseded: false } as Run<DownloadRunner>;
  run.service = context.createDownloadService(apiUrl, sessionToken ?? "", driverUpdate(context, run, videoId));
  context.downloadRuns.set(videoId, run);
  const localPath = localPathOf(item, root);
  patchDownload(context, videoId, { localPath, status: "downloading", autoResume: true, retryAt: undefined });
  try {
    const result = await run.service.startDownload(downloadJob({ ...item, localPath }), context.invoke, localPath);
    const current = findDownload(context, videoId);
    if (result && !run.superseded && current && current.status !== "paused" && current.status !== "pending") {
      patchDownload(context, videoId, completedPatch);
      void checkDownloadedFile(context, localPath, result, videoId);
    }
  } catch {
    // The driver reports every failure through the item.
  } finally {
    if (context.downloadRuns.get(videoId) === run) context.downloadRuns.delete(videoId);
    context.speedSamples.delete(videoId);
  }
}

export function runDownload(context: QueueContext, item: DownloadItem, root: string | null | undefined): Promise<void> {
  if (context.schedulerHolds.ended) return Promise.resolve();
  return context.downloadSlots.start(item.videoId, () => downloadRun(context, item, root)) ?? Promise.resolve();
}

export function scheduleDownloads(context: QueueContext): void {
  const list = context.store.getSnapshot().downloads;
  if (list.length === 0 || !schedulersMayStart(context)) return;
  const now = context.clock.now();
  const root = context.settings.getSnapshot().downloadRoot;
  for (const item of list) {
    if (context.downloadSlots.free === 0) return;
    if (item.status === "pending" && isRetryDue(item.retryAt, now) && !context.downloadSlots.has(item.videoId)) {
      void runDownload(context, item, root);
    }
  }
}

export function applyProgressEvent(context: QueueContext, event: DownloadProgress): void {
  const item = findDownload(context, event.videoId);
  if (item === undefined) return;
  const step = progressStep(item, event, context.speedSamples.get(event.videoId), context.clock.now());
  context.speedSamples.set(event.videoId, step.sample);
  patchDownload(context, event.videoId, step.patch);
}

// Only items whose run is live are watched: a verification shows
// "downloading" without a run, and its text must stay.
export function watchSilentDownloads(context: QueueContext): void {
  const now = context.clock.now();
  const watched = (item: DownloadItem) =>
    isSilent(item, now) && context.downloadRuns.get(item.videoId)?.superseded === false;
  setDownloads(context, (list) => patchItems(list, watched, silencePatch));
}

const pausedByUser: DownloadPatch = { status: "paused", speed: 0, eta: 0, autoResume: false, retryAt: undefined };
const requeued: DownloadPatch = {
  status: "pending",
  downloadUrl: undefined,
  error: undefined,
  retryAt: undefined,
  speed: 0,
  eta: 0,
  lastUpdated: 0,
  retryCount: 0,
  autoRestartCount: 0,
  autoResume: true,
};

// Stops the run of an item, if one is live; answers the native pause.
function stopDownloadRun(context: QueueContext, videoId: string): Promise<unknown> {
  supersede(context.downloadRuns, videoId)?.cancel();
  return context.invoke("pause_download", { videoId }).catch(ignore);
}

async function stopAllDownloadRuns(context: QueueContext): Promise<void> {
  for (const videoId of context.downloadRuns.keys()) supersede(context.downloadRuns, videoId)?.cancel();
  await context.invoke("pause_all_downloads", {}).catch(ignore);
}

// A file under verification is complete, although its item shows it
// "downloading" meanwhile: it stays on disk.
function deletePartialFiles(context: QueueContext, items: readonly DownloadItem[]): void {
  for (const item of items) {
    if (item.localPath && item.status !== "completed" && !context.verifying.has(item.videoId)) {
      context.invoke("delete_download_file", { path: item.localPath }).catch(ignore);
    }
  }
}

// The item goes after every item that is not pending and before the other
// pending ones, so that it starts next.
function moveToFrontOfPending(list: DownloadItem[], videoId: string): DownloadItem[] {
  const moved = list.find((item) => item.videoId === videoId);
  if (moved === undefined) return list;
  const others = list.filter((item) => item !== moved);
  return [
    ...others.filter((item) => item.status !== "pending"),
    moved,
    ...others.filter((item) => item.status === "pending"),
  ];
}

// Runs a verification of a completed download: while it runs, the item's file
// counts as complete (removing the item keeps it, a pause passes it by), and
// its verdict is taken only while the item is still listed.
export async function runVerification(
  context: QueueContext,
  videoId: string,
  verdict: () => Promise<DownloadPatch>,
): Promise<void> {
  context.verifying.add(videoId);
  try {
    const patch = await verdict();
    if (context.verifying.has(videoId)) patchDownload(context, videoId, patch);
  } finally {
    context.verifying.delete(videoId);
  }
}

// Items the user pauses: not the completed ones, nor those being verified.
const pausable = (context: QueueContext) => (item: DownloadItem) =>
  item.status !== "completed" && !context.verifying.has(item.videoId);

export function createDownloadActions(context: QueueContext, saveWithoutDownloads: () => void) {
  const snapshot = () => context.store.getSnapshot();
  const selected = (item: DownloadItem) => snapshot().selectedDownloadIds.has(item.videoId);
  const drop = (test: (item: DownloadItem) => boolean) => {
    const dropped = snapshot()
      .downloads.filter(test)
      .map((item) => item.videoId);
    for (const videoId of dropped) context.verifying.delete(videoId);
    setDownloads(context, (list) => withoutItems(list, test));
    context.store.update((state) => ({ selectedDownloadIds: withoutKeys(state.selectedDownloadIds, dropped) }));
  };
  const act = userAction(context);
  // Actions that wait for the native pause hold both schedulers meanwhile.
  const bulk = (action: () => Promise<void>) => act(() => withSchedulersHeld(context, action));
  const resumable = (item: DownloadItem) => item.status === "paused" || item.status === "failed";

  return {
    pauseDownload: act((item: DownloadItem) => {
      void stopDownloadRun(context, item.videoId);
      patchDownload(context, item.videoId, pausedByUser);
    }),
    requeueDownload: act((item: DownloadItem) => {
      setDownloads(context, (list) =>
        moveToFrontOfPending(
          patchItems(list, (entry) => entry.videoId === item.videoId, requeued),
          item.videoId,
        ),
      );
    }),
    removeDownload: act((videoId: string) => {
      const item = findDownload(context, videoId);
      const keep = context.verifying.has(videoId);
      drop((entry) => entry.videoId === videoId);
      if (item === undefined || keep) return;
      // A file still being written is deleted only once its download has stopped.
      const stopped = context.downloadRuns.has(videoId) ? stopDownloadRun(context, videoId) : Promise.resolve();
      void stopped.then(() => {
        deletePartialFiles(context, [item]);
      });
    }),
    toggleDownloadSelection: (videoId: string) => {
      context.store.update((state) => ({ selectedDownloadIds: toggled(state.selectedDownloadIds, videoId) }));
    },
    handlePauseAllDownloads: bulk(async () => {
      await stopAllDownloadRuns(context);
      setDownloads(context, (list) => patchItems(list, pausable(context), pausedByUser));
    }),
    handleResumeAllDownloads: act(() => {
      setDownloads(context, (list) => patchItems(list, resumable, requeued));
    }),
    handlePauseSelectedDownloads: bulk(async () => {
      const running = snapshot().downloads.filter((item) => selected(item) && item.status === "downloading");
      await Promise.all(running.map((item) => stopDownloadRun(context, item.videoId)));
      setDownloads(context, (list) =>
        patchItems(list, (item) => selected(item) && pausable(context)(item), pausedByUser),
      );
    }),
    handleResumeSelectedDownloads: act(() => {
      setDownloads(context, (list) =>
        patchItems(list, (item) => selected(item) && (resumable(item) || item.status === "pending"), requeued),
      );
    }),
    handleRemoveSelectedDownloads: bulk(async () => {
      const chosen = snapshot().downloads.filter(selected);
      await Promise.all([...snapshot().selectedDownloadIds].map((videoId) => stopDownloadRun(context, videoId)));
      deletePartialFiles(context, chosen);
      drop(selected);
      context.store.update({ selectedDownloadIds: new Set() });
    }),
    handleClearCompletedDownloads: act(() => {
      drop((item) => item.status === "completed");
    }),
    handleClearAllDownloads: bulk(async () => {
      await stopAllDownloadRuns(context);
      deletePartialFiles(context, snapshot().downloads);
      context.verifying.clear();
      context.store.update({ downloads: [], selectedDownloadIds: new Set() });
      saveWithoutDownloads();
    }),
  };
}

export type DownloadActions = ReturnType<typeof createDownloadActions>;
