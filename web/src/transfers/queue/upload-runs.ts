import type { UploadItem, UploadPatch } from "../types";
import { isRetryDue, toggled, withoutItems, withoutKeys, patchItems } from "./list-ops";
import {
  findUpload,
  ignore,
  patchUpload,
  schedulersMayStart,
  setUploads,
  supersede,
  userAction,
  type QueueContext,
  type UploadRun,
} from "./queue-context";

// What a superseded run still reports of the platform's side (its multipart
// upload and the chunks it holds) is kept; its statuses and texts are not,
// nor does it remove anything.
const platformFacts = [
  "uploadId",
  "completedChunks",
  "uploadedBytes",
  "chunksCompleted",
  "fileMtimeMs",
  "fileMtimeRecorded",
] as const;

// A superseded run never marks a completion: only the run that sends one
// does, before it was stopped. It may take back the mark it set when its
// completion never went.
function heldFacts(patch: UploadPatch): UploadPatch {
  const facts: UploadPatch = {};
  for (const key of platformFacts) if (patch[key] !== undefined) Object.assign(facts, { [key]: patch[key] });
  if ("completionSentFor" in patch && patch.completionSentFor === undefined) facts.completionSentFor = undefined;
  return facts;
}

function abortServerUpload(context: QueueContext, uploadId: string, apiUrl: string, sessionToken: string): void {
  context.invoke("abort_upload", { uploadId, apiUrl, sessionToken }).catch(ignore);
}

async function uploadRun(context: QueueContext, item: UploadItem): Promise<void> {
  const { apiUrl, sessionToken } = context.session.getSnapshot();
  const run: UploadRun = {
    superseded: false,
    service: context.createUploadService(
      apiUrl,
      sessionToken ?? "",
      (id, patch) => {
        if (id !== item.id) return;
        const { removed } = run;
        if (removed === undefined) {
          patchUpload(context, id, run.superseded ? heldFacts(patch) : patch);
        } else if (patch.uploadId && patch.uploadId !== removed.knownUploadId) {
          removed.knownUploadId = patch.uploadId;
          abortServerUpload(context, patch.uploadId, apiUrl, sessionToken ?? "");
        }
      },
      { saveNow: context.saveNow },
    ),
  };
  context.uploadRuns.set(item.id, run);
  patchUpload(context, item.id, {
    status: "uploading",
    lastUpdated: context.clock.now(),
    autoResume: true,
    retryAt: undefined,
  });
  try {
    await run.service.uploadFile(item, context.invoke);
  } catch {
    // The service reports every failure through the item.
  } finally {
    if (context.uploadRuns.get(item.id) === run) context.uploadRuns.delete(item.id);
  }
}

// Completes when the run has ended. A run of the same id that is still
// winding down keeps its slot; the scheduler starts this one after it.
export function runUpload(context: QueueContext, item: UploadItem): Promise<void> {
  if (context.schedulerHolds.ended) return Promise.resolve();
  return context.uploadSlots.start(item.id, () => uploadRun(context, item)) ?? Promise.resolve();
}

export function scheduleUploads(context: QueueContext): void {
  const list = context.store.getSnapshot().uploads;
  if (list.length === 0 || !schedulersMayStart(context)) return;
  const now = context.clock.now();
  for (const item of list) {
    if (context.uploadSlots.free === 0) return;
    if (item.status === "pending" && isRetryDue(item.retryAt, now) && !context.uploadSlots.has(item.id)) {
      void runUpload(context, item);
    }
  }
}

function stopUploadRun(context: QueueContext, id: string, how: "pause" | "cancel"): void {
  const service = supersede(context.uploadRuns, id);
  if (how === "pause") service?.pause();
  else service?.cancel();
  context.invoke("pause_upload", { transferId: id }).catch(ignore);
}

const pausedByUser: UploadPatch = { status: "paused", speed: 0, eta: 0, autoResume: false, retryAt: undefined };
const queuedAgain: UploadPatch = { status: "pending", autoResume: true, retryAt: undefined, error: undefined };

export function createUploadActions(context: QueueContext) {
  const selection = () => context.store.getSnapshot().selectedUploadIds;
  const act = userAction(context);

  const removeUpload = (id: string) => {
    const item = findUpload(context, id);
    const run = context.uploadRuns.get(id);
    stopUploadRun(context, id, "cancel");
    if (run) run.removed = { knownUploadId: item?.uploadId };
    if (item?.uploadId && item.status !== "completed" && item.status !== "processing") {
      const { apiUrl, sessionToken } = context.session.getSnapshot();
      abortServerUpload(context, item.uploadId, apiUrl, sessionToken ?? "");
    }
    setUploads(context, (list) => withoutItems(list, (entry) => entry.id === id));
    context.store.update((state) => ({ selectedUploadIds: withoutKeys(state.selectedUploadIds, [id]) }));
  };

  return {
    pauseUpload: act((id: string) => {
      stopUploadRun(context, id, "pause");
      patchUpload(context, id, { ...pausedByUser, error: undefined });
    }),
    resumeUpload: act((item: UploadItem) => {
      patchUpload(context, item.id, queuedAgain);
    }),
    retryUpload: act((item: UploadItem) => {
      patchUpload(context, item.id, { ...queuedAgain, retryCount: 0 });
    }),
    removeUpload: act(removeUpload),
    toggleUploadSelection: (id: string) => {
      context.store.update((state) => ({ selectedUploadIds: toggled(state.selectedUploadIds, id) }));
    },
    handlePauseSelectedUploads: act(() => {
      const keys = selection();
      const running = (item: UploadItem) => keys.has(item.id) && item.status === "uploading";
      for (const item of context.store.getSnapshot().uploads.filter(running)) stopUploadRun(context, item.id, "pause");
      setUploads(context, (list) => patchItems(list, running, pausedByUser));
    }),
    handleResumeSelectedUploads: act(() => {
      const keys = selection();
      const resumable = (item: UploadItem) =>
        keys.has(item.id) && (item.status === "paused" || item.status === "failed" || item.status === "pending");
      setUploads(context, (list) => patchItems(list, resumable, { ...queuedAgain, retryCount: 0 }));
    }),
    handleRemoveSelectedUploads: act(() => {
      for (const id of selection()) removeUpload(id);
      context.store.update({ selectedUploadIds: new Set() });
    }),
    // Beyond the limit of three and regardless of restart times.
    handleUploadAllPending: act(() => {
      const pending = context.store.getSnapshot().uploads.filter((item) => item.status === "pending");
      for (const item of pending) void runUpload(context, item);
    }),
  };
}

export type UploadActions = ReturnType<typeof createUploadActions>;
