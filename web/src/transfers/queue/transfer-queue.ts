import type { ReadableStore } from "../../lib/store";
import type { Invoke } from "../../lib/ports";
import { getStreamUrl } from "../downloads/download-links";
import { DownloadService } from "../downloads/download-service";
import { UploadService } from "../uploads/upload-service";
import type { DownloadItem, DownloadPatch, UploadItem, UploadPatch } from "../types";
import { createCloseGuard, type GuardedLists } from "./close-guard";
import {
  applyProgressEvent,
  createDownloadActions,
  scheduleDownloads,
  watchSilentDownloads,
  type DownloadActions,
} from "./download-runs";
import { watchdogTickMs } from "./download-speed";
import { readDownloadItem, readUploadItem } from "./item-fields";
import {
  systemClock,
  windowOnline,
  type AsyncUnsubscribe,
  type Clock,
  type CreateDownloadRunner,
  type CreateUploadRunner,
  type DialogPort,
  type GetStreamUrl,
  type LibraryPort,
  type Listen,
  type SessionPort,
  type SettingsPort,
  type SignOutReason,
  type Unsubscribe,
  type WindowPort,
} from "./ports";
import {
  createQueueContext,
  ignore,
  patchDownload,
  patchUpload,
  setDownloads,
  setUploads,
  supersede,
  type QueueContext,
  type TransferQueueSnapshot,
} from "./queue-context";
import { restoreTransfers, type RestoredLists } from "./restore";
import { SaveTimer } from "./save-timer";
import { buildDownloadState } from "./transfer-state";
import { createUploadActions, runUpload, scheduleUploads, type UploadActions } from "./upload-runs";
import { patchItems } from "./list-ops";

export const connectionRestoredText = "Connection restored — resuming…";
export const minRetryTimerMs = 25;

export interface TransferQueueDeps {
  session: SessionPort;
  library: LibraryPort;
  settings: SettingsPort;
  invoke: Invoke;
  listen: Listen;
  dialog: DialogPort;
  appWindow: WindowPort;
  clock?: Clock;
  // Subscribes to the window's "online" event.
  online?: (handler: () => void) => Unsubscribe;
  createUploadService?: CreateUploadRunner;
  createDownloadService?: CreateDownloadRunner;
  getStreamUrl?: GetStreamUrl;
}

export interface TransferQueue extends ReadableStore<TransferQueueSnapshot>, UploadActions, DownloadActions {
  // Restores the saved lists and starts listening (progress events, the
  // "online" event, close requests, sign-out). Call once, after the session
  // has read the stored token; resolves when the restore has ended.
  start: () => Promise<void>;
  // Undoes `start`: listeners, timers and the close guard.
  stop: () => Promise<void>;
  addUploads: (items: readonly UploadItem[]) => void;
  addDownloads: (items: readonly DownloadItem[]) => void;
  patchUpload: (id: string, patch: UploadPatch) => void;
  patchDownload: (videoId: string, patch: DownloadPatch) => void;
  runUpload: (item: UploadItem) => Promise<void>;
}

const defaultUploadRunner: CreateUploadRunner = (apiUrl, token, onUpdate) => new UploadService(apiUrl, token, onUpdate);
const defaultDownloadRunner: CreateDownloadRunner = (apiUrl, token, onUpdate) =>
  new DownloadService(apiUrl, token, onUpdate);

// Appends items whose key is not listed yet, each read through the record's
// fields so that nothing else is carried.
function appended<T>(
  list: T[],
  items: readonly unknown[],
  read: (value: unknown) => T | undefined,
  keyOf: (item: T) => string,
): T[] {
  const keys = new Set(list.map(keyOf));
  const fresh: T[] = [];
  for (const value of items) {
    const item = read(value);
    if (item === undefined || keys.has(keyOf(item))) continue;
    keys.add(keyOf(item));
    fresh.push(item);
  }
  return fresh.length === 0 ? list : [...list, ...fresh];
}

// Restored items first, then those added while the restore ran.
function mergedWithRestored<T>(current: T[], restored: T[] | undefined, keyOf: (item: T) => string): T[] {
  if (restored === undefined) return current;
  const keys = new Set(restored.map(keyOf));
  return [...restored, ...current.filter((item) => !keys.has(keyOf(item)))];
}

export function createTransferQueue(deps: TransferQueueDeps): TransferQueue {
  const clock = deps.clock ?? systemClock;
  // Saving waits for the stored lists to be read, and for a load that worked
  // or a change the user made: a failed load must not be overwritten by
  // lists that merely failed to come back.
  const saving = { restoreEnded: false, goodLoad: false, userChanged: false, closing: false, reloadOnSignIn: false };
  const context: QueueContext = createQueueContext({
    invoke: deps.invoke,
    clock,
    session: deps.session,
    settings: deps.settings,
    library: deps.library,
    createUploadService: deps.createUploadService ?? defaultUploadRunner,
    createDownloadService: deps.createDownloadService ?? defaultDownloadRunner,
    userChanged: () => {
      saving.userChanged = true;
    },
    onRunEnded: () => {
      effects.run();
    },
  });
  const { store } = context;
  const saver = new SaveTimer(clock, (state) => deps.invoke("save_download_state", { state }));
  const savingAllowed = () =>
    saving.restoreEnded && (saving.goodLoad || saving.userChanged) && !saving.closing;
  const lists = (): GuardedLists => {
    const state = store.getSnapshot();
    return { downloads: state.downloads, uploads: state.uploads };
  };

  const retryTimer = { handle: undefined as unknown, due: 0 };
  const armRetryTimer = () => {
    const now = clock.now();
    let earliest = Infinity;
    const state = store.getSnapshot();
    const consider = (item: { status: string; retryAt?: number }) => {
      if (item.status === "pending" && item.retryAt !== undefined && item.retryAt > now) {
        earliest = Math.min(earliest, item.retryAt);
      }
    };
    state.uploads.forEach(consider);
    state.downloads.forEach(consider);
    if (earliest === retryTimer.due) return;
    if (retryTimer.handle !== undefined) clock.clearTimeout(retryTimer.handle);
    retryTimer.handle = undefined;
    retryTimer.due = earliest;
    if (earliest === Infinity) return;
    retryTimer.handle = clock.setTimeout(() => {
      retryTimer.handle = undefined;
      retryTimer.due = 0;
      effects.run();
    }, Math.max(minRetryTimerMs, earliest - now));
  };

  const dropCompletedUploads = () => {
    const state = store.getSnapshot();
    if (!state.uploads.some((item) => item.status === "completed")) return;
    setUploads(context, (list) => list.filter((item) => item.status !== "completed"));
    const { currentProject, currentFolderId } = deps.library.getSnapshot();
    if (currentProject) {
      Promise.resolve(deps.library.fetchVideos(currentProject.id, currentFolderId ?? null)).catch(ignore);
    }
  };

  // The effects of a change, run after every change of the lists, the token,
  // the download root and the retry timer; a change they make themselves runs
  // them again, never inside themselves.
  const seen = { uploads: store.getSnapshot().uploads, downloads: store.getSnapshot().downloads };
  const effects = {
    running: false,
    again: false,
    run(): void {
      this.again = true;
      if (this.running) return;
      this.running = true;
      try {
        while (this.again) {
          this.again = false;
          runEffectsOnce();
        }
      } finally {
        this.running = false;
      }
    },
  };
  const runEffectsOnce = () => {
    const state = store.getSnapshot();
    const listsChanged = state.uploads !== seen.uploads || state.downloads !== seen.downloads;
    if (state.uploads !== seen.uploads) dropCompletedUploads();
    seen.uploads = store.getSnapshot().uploads;
    seen.downloads = store.getSnapshot().downloads;
    scheduleUploads(context);
    scheduleDownloads(context);
    if (!listsChanged) return;
    armRetryTimer();
    if (savingAllowed()) saver.changed(seen.downloads, seen.uploads);
  };
  store.subscribe(() => {
    effects.run();
  });

  const uploadActions = createUploadActions(context);
  const downloadActions = createDownloadActions(context, () => {
    if (!savingAllowed()) return;
    saver.discard();
    const { uploads } = lists();
    deps.invoke("save_download_state", { state: buildDownloadState([], uploads, clock.now()) }).catch(ignore);
  });

  // Both directions, both sides: the services first, then the native tasks.
  const pauseEverything = async (uploads: readonly UploadItem[]) => {
    for (const id of context.uploadRuns.keys()) supersede(context.uploadRuns, id)?.pause();
    for (const videoId of context.downloadRuns.keys()) supersede(context.downloadRuns, videoId)?.cancel();
    const running = uploads.filter((item) => item.status === "uploading");
    await Promise.allSettled([
      deps.invoke("pause_all_uploads", {}),
      deps.invoke("pause_all_downloads", {}),
      ...running.map((item) => deps.invoke("pause_upload", { transferId: item.id })),
    ]);
  };

  const applyRestored = (restored: RestoredLists | undefined) => {
    saving.restoreEnded = true;
    saving.goodLoad = restored !== undefined;
    const state = store.getSnapshot();
    store.update({
      downloads: mergedWithRestored(state.downloads, restored?.downloads, (item) => item.videoId),
      uploads: mergedWithRestored(state.uploads, restored?.uploads, (item) => item.id),
    });
    // Changes made by the user while the restore ran are saved now.
    if (saving.userChanged && savingAllowed()) saver.changed(seen.downloads, seen.uploads);
  };

  const restore = async () => {
    saving.restoreEnded = false;
    const { apiUrl, sessionToken } = deps.session.getSnapshot();
    const restored = await restoreTransfers({
      invoke: deps.invoke,
      apiUrl,
      sessionToken,
      getStreamUrl: deps.getStreamUrl ?? ((videoId, api, token) => getStreamUrl(videoId, api, token)),
    }).catch(() => undefined);
    applyRestored(restored);
  };

  const onSignOut = async (reason: SignOutReason) => {
    await pauseEverything(store.getSnapshot().uploads);
    // What the stopped runs still report is not taken into the lists, so the
    // waiting save holds the lists as they were before the pause.
    await saver.flush();
    if (reason === "unauthorized") {
      // The saved lists stay as they are; signing in again loads them back.
      saver.discard();
      Object.assign(saving, { restoreEnded: false, goodLoad: false, userChanged: false, reloadOnSignIn: true });
    } else {
      saving.userChanged = true;
    }
    store.update({ uploads: [], downloads: [], selectedUploadIds: new Set(), selectedDownloadIds: new Set() });
  };

  const onOnline = () => {
    const waiting = (item: { status: string; autoResume?: boolean }) => item.status === "pending" && item.autoResume === true;
    const resumed = { retryAt: undefined, error: connectionRestoredText };
    setUploads(context, (list) => patchItems(list, waiting, resumed));
    setDownloads(context, (list) => patchItems(list, waiting, resumed));
  };

  const stops: (Unsubscribe | AsyncUnsubscribe)[] = [];
  const onSessionChange = () => {
    if (saving.reloadOnSignIn && deps.session.getSnapshot().sessionToken) {
      saving.reloadOnSignIn = false;
      void restore();
    }
    effects.run();
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    ...uploadActions,
    ...downloadActions,
    async start() {
      stops.push(deps.session.subscribe(onSessionChange), deps.settings.subscribe(() => {
        effects.run();
      }));
      stops.push((deps.online ?? windowOnline)(onOnline));
      const watchdog = clock.setInterval(() => {
        watchSilentDownloads(context);
      }, watchdogTickMs);
      stops.push(() => {
        clock.clearInterval(watchdog);
      });
      const offSignOut = deps.session.onSignOut(onSignOut);
      if (typeof offSignOut === "function") stops.push(offSignOut as Unsubscribe);
      const listening = await Promise.allSettled([
        deps.listen("download-progress", (message) => {
          applyProgressEvent(context, message.payload);
        }),
        deps.appWindow.onCloseRequested(
          createCloseGuard({
            dialog: deps.dialog,
            appWindow: deps.appWindow,
            lists,
            flushSave: () => saver.flush(),
            stopSaving: () => {
              saving.closing = true;
              saver.discard();
            },
            pauseEverything,
            saveNow: async ({ downloads, uploads }) => {
              const state = buildDownloadState(downloads, uploads, clock.now());
              await deps.invoke("save_download_state", { state }).catch(ignore);
            },
          }),
        ),
      ]);
      for (const outcome of listening) if (outcome.status === "fulfilled") stops.push(outcome.value);
      await restore();
    },
    async stop() {
      for (const stop of stops.splice(0)) await stop();
      if (retryTimer.handle !== undefined) clock.clearTimeout(retryTimer.handle);
      retryTimer.handle = undefined;
      retryTimer.due = 0;
      await saver.flush();
    },
    addUploads(items) {
      context.userChanged();
      setUploads(context, (list) => appended(list, items, readUploadItem, (item) => item.id));
    },
    addDownloads(items) {
      context.userChanged();
      setDownloads(context, (list) => appended(list, items, readDownloadItem, (item) => item.videoId));
    },
    patchUpload: (id, patch) => {
      patchUpload(context, id, patch);
    },
    patchDownload: (videoId, patch) => {
      patchDownload(context, videoId, patch);
    },
    runUpload: (item) => runUpload(context, item),
  };
}

