import type { ReadableStore } from "../../lib/store";
import { fallbackUser } from "../../library/envelopes";
import type { Invoke } from "../../shell";
import { getStreamUrl } from "../downloads/download-links";
import { DownloadService } from "../downloads/download-service";
import { UploadService } from "../uploads/upload-service";
import type { DownloadItem, DownloadPatch, UploadItem, UploadPatch } from "../types";
import { createCloseGuard } from "./close-guard";
import {
  applyProgressEvent,
  createDownloadActions,
  runVerification,
  scheduleDownloads,
  watchSilentDownloads,
  type DownloadActions,
} from "./download-runs";
import { watchdogTickMs } from "./download-speed";
import { readDownloadItem, readUploadItem } from "./item-fields";
import { patchItems } from "./list-ops";
import { createPersistence, saveWaitLimitMs } from "./persistence";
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
  withSchedulersHeld,
  withinLimit,
  type QueueContext,
  type TransferQueueSnapshot,
} from "./queue-context";
import { RetryTimer } from "./retry-timer";
import { createUploadActions, runUpload, scheduleUploads, type UploadActions } from "./upload-runs";

export const connectionRestoredText = "Connection restored — resuming…";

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
  // Undoes `start` (listeners, timers, the close guard) and writes a waiting save.
  stop: () => Promise<void>;
  addUploads: (items: readonly UploadItem[]) => void;
  addDownloads: (items: readonly DownloadItem[]) => void;
  patchUpload: (id: string, patch: UploadPatch) => void;
  patchDownload: (videoId: string, patch: DownloadPatch) => void;
  // Verifies a completed download: its file counts as complete until the
  // verdict is in, and the verdict is applied while the item is still listed.
  runVerification: (videoId: string, verdict: () => Promise<DownloadPatch>) => Promise<void>;
  // Target paths of stored downloads that the restore has not listed yet.
  storedDownloadPaths: () => readonly string[];
  runUpload: (item: UploadItem) => Promise<void>;
}

const defaultUploadRunner: CreateUploadRunner = (apiUrl, token, onUpdate, hooks) =>
  new UploadService(apiUrl, token, onUpdate, hooks);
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

// The platform's id of who is signed in; a profile that could not be read
// names nobody.
function signedInAccount({ session, library }: TransferQueueDeps): string | undefined {
  const { sessionToken, accountId } = session.getSnapshot();
  if (!sessionToken) return undefined;
  if (accountId) return accountId;
  const user = library.getSnapshot().currentUser;
  return !user || user.id === fallbackUser.id ? undefined : user.id;
}

// Both directions, both sides: the services first, then the native tasks.
// A close or a sign-out waits for the native side as long as for a save, no
// longer: a stuck call must not keep the window or the schedulers.
async function pauseEverything(context: QueueContext, uploads: readonly UploadItem[]): Promise<void> {
  for (const id of context.uploadRuns.keys()) supersede(context.uploadRuns, id)?.pause();
  for (const videoId of context.downloadRuns.keys()) supersede(context.downloadRuns, videoId)?.cancel();
  const running = uploads.filter((item) => item.status === "uploading");
  const paused = Promise.allSettled([
    context.invoke("pause_all_uploads", {}),
    context.invoke("pause_all_downloads", {}),
    ...running.map((item) => context.invoke("pause_upload", { transferId: item.id })),
  ]);
  await withinLimit(context.clock, paused.then(ignore), undefined, saveWaitLimitMs);
}

function resumeOnline(context: QueueContext): void {
  const waiting = (item: { status: string; autoResume?: boolean }) =>
    item.status === "pending" && item.autoResume === true;
  const resumed = { retryAt: undefined, error: connectionRestoredText };
  setUploads(context, (list) => patchItems(list, waiting, resumed));
  setDownloads(context, (list) => patchItems(list, waiting, resumed));
}

function dropCompletedUploads(context: QueueContext): void {
  if (!context.store.getSnapshot().uploads.some((item) => item.status === "completed")) return;
  setUploads(context, (list) => list.filter((item) => item.status !== "completed"));
  const { currentProject, currentFolderId } = context.library.getSnapshot();
  if (currentProject) {
    Promise.resolve(context.library.fetchVideos(currentProject.id, currentFolderId ?? null)).catch(ignore);
  }
}

// Runs `once` after a change; a change that `once` makes itself runs it
// again afterwards, never inside itself.
function serialised(once: () => void): () => void {
  let running = false;
  let again = false;
  return () => {
    again = true;
    if (running) return;
    running = true;
    try {
      while (again) {
        again = false;
        once();
      }
    } finally {
      running = false;
    }
  };
}

export function createTransferQueue(deps: TransferQueueDeps): TransferQueue {
  const clock = deps.clock ?? systemClock;
  const context: QueueContext = createQueueContext({
    invoke: deps.invoke,
    clock,
    session: deps.session,
    settings: deps.settings,
    library: deps.library,
    createUploadService: deps.createUploadService ?? defaultUploadRunner,
    createDownloadService: deps.createDownloadService ?? defaultDownloadRunner,
    userChanged: () => {
      persistence.userChanged();
    },
    saveNow: () => persistence.flush(),
    reschedule: () => {
      runEffects();
    },
  });
  const { store } = context;
  const persistence = createPersistence({
    context,
    invoke: deps.invoke,
    clock,
    session: deps.session,
    accountId: () => signedInAccount(deps),
    askForAccount: () => {
      Promise.resolve(deps.library.fetchUser?.()).catch(ignore);
    },
    getStreamUrl: deps.getStreamUrl ?? ((videoId, apiUrl, token) => getStreamUrl(videoId, apiUrl, token)),
  });
  const retryTimer = new RetryTimer(clock, () => {
    runEffects();
  });

  // After every change of the lists, the token, the download root, and when
  // a restart comes due.
  const seen = { uploads: store.getSnapshot().uploads, downloads: store.getSnapshot().downloads };
  const runEffects = serialised(() => {
    const state = store.getSnapshot();
    const listsChanged = state.uploads !== seen.uploads || state.downloads !== seen.downloads;
    if (state.uploads !== seen.uploads) dropCompletedUploads(context);
    ({ uploads: seen.uploads, downloads: seen.downloads } = store.getSnapshot());
    scheduleUploads(context);
    scheduleDownloads(context);
    if (!listsChanged) return;
    retryTimer.arm(seen.uploads, seen.downloads);
    persistence.listsChanged();
  });
  store.subscribe(runEffects);

  // Nothing starts between the pause and the emptied lists: a run started
  // then would go on with the token being signed out.
  const onSignOut = (reason: SignOutReason) =>
    withSchedulersHeld(context, async () => {
      await pauseEverything(context, store.getSnapshot().uploads);
      // What the stopped runs still report is not taken into the lists, so the
      // waiting save holds the lists as they were before the pause.
      await persistence.flush();
      persistence.signedOut(reason);
      context.verifying.clear();
      store.update({ uploads: [], downloads: [], selectedUploadIds: new Set(), selectedDownloadIds: new Set() });
    });

  const closeGuard = createCloseGuard({
    dialog: deps.dialog,
    appWindow: deps.appWindow,
    lists: () => {
      const { downloads, uploads } = store.getSnapshot();
      return { downloads, uploads };
    },
    flushSave: persistence.flush,
    stopSaving: persistence.stopSaving,
    pauseEverything: (uploads) => pauseEverything(context, uploads),
    endRuns: () => {
      context.schedulerHolds.ended = true;
    },
    prepareSave: persistence.prepareSave,
  });

  const stops: (Unsubscribe | AsyncUnsubscribe)[] = [];
  const listenAll = async () => {
    stops.push(
      deps.session.subscribe(() => {
        persistence.ownerChanged();
        runEffects();
      }),
      deps.settings.subscribe(runEffects),
      deps.library.subscribe?.(persistence.ownerChanged) ?? (() => undefined),
      (deps.online ?? windowOnline)(() => {
        resumeOnline(context);
      }),
    );
    const watchdog = clock.setInterval(() => {
      watchSilentDownloads(context);
    }, watchdogTickMs);
    stops.push(() => {
      clock.clearInterval(watchdog);
    });
    const offSignOut = deps.session.onSignOut(onSignOut);
    if (typeof offSignOut === "function") stops.push(offSignOut as Unsubscribe);
    // Outside the native host neither can be listened to; the queue then runs without them.
    const listening = await Promise.allSettled([
      deps.listen("download-progress", (message) => {
        applyProgressEvent(context, message.payload);
      }),
      deps.appWindow.onCloseRequested(closeGuard),
    ]);
    for (const outcome of listening) if (outcome.status === "fulfilled") stops.push(outcome.value);
  };

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    ...createUploadActions(context),
    ...createDownloadActions(context, persistence.saveWithoutDownloads),
    async start() {
      await listenAll();
      await persistence.restore();
    },
    async stop() {
      for (const stop of stops.splice(0)) await stop();
      retryTimer.stop();
      persistence.stop();
      await persistence.flush();
    },
    addUploads(items) {
      persistence.userChanged();
      setUploads(context, (list) => appended(list, items, readUploadItem, (item) => item.id));
    },
    addDownloads(items) {
      persistence.userChanged();
      setDownloads(context, (list) => appended(list, items, readDownloadItem, (item) => item.videoId));
    },
    patchUpload: (id, patch) => {
      patchUpload(context, id, patch);
    },
    patchDownload: (videoId, patch) => {
      patchDownload(context, videoId, patch);
    },
    runVerification: (videoId, verdict) => runVerification(context, videoId, verdict),
    storedDownloadPaths: persistence.storedDownloadPaths,
    runUpload: (item) => runUpload(context, item),
  };
}
