import { showErrorToast } from "../../lib/toast";
import { formatBytes } from "../../lib/format";
import type { UploadItem, UploadPatch } from "../types";
import { errorText } from "../../lib/failure-text";
import { readJsonAnswer, type JsonAnswer } from "../../api/http-json";
import type { Fetch } from "../../lib/ports";
import type { Invoke } from "../../shell";
import { CancellableRequests } from "../shared/cancellable-requests";
import { driverRetryConfig, type RetryOptions } from "../shared/retry";
import { ChunkTransport } from "./chunk-transport";
import { UploadApi, UploadApiRefusal } from "./upload-api";
import { isUploadSessionGone } from "./upload-classifiers";
import { finalUploadState } from "./upload-final-state";
import { logUpload, logUploadError } from "./upload-log";
import { RunStopped, UploadRun, type RunOutcome, type StopReason } from "./upload-run";

export { noProgressAfterMs, noProgressText, stallAfterMs, stalledText, stallTickMs } from "./stall-monitor";
export { sessionGoneRestartText } from "./upload-final-state";
export { completionUnconfirmedText, uploadCancelledText } from "./upload-run";
export { fileModifiedText } from "./file-version";
export type { ChunkUrlMap } from "./upload-api";

const MiB = 1024 * 1024;

export type UploadUpdate = (id: string, patch: UploadPatch) => void;

export interface UploadServiceDeps {
  fetch?: Fetch;
  // Writes the lists to the state file now; answers whether the write worked.
  // The completion mark must be on disk before the completion goes: a crash
  // right after would otherwise forget that it went.
  saveNow?: () => Promise<boolean>;
}

const stackOf = (failure: unknown): unknown => (failure instanceof Error ? failure.stack : undefined);

// The page's driver of one run of one upload. The queue builds one per run,
// awaits `uploadFile` and may stop it meanwhile with `pause` or `cancel`;
// everything the run learns reaches the item as patches.
export class UploadService {
  readonly retryConfig: RetryOptions;
  // Stops the current run, and with it its requests, once aborted with a
  // `StopReason`; each run is given a new one.
  private stop = new AbortController();
  private runsBegun = 0;
  private readonly requests: CancellableRequests;
  private readonly api: UploadApi;
  private readonly chunks: ChunkTransport;
  private readonly saveNow: () => Promise<boolean>;

  constructor(
    public apiUrl: string,
    public sessionToken: string,
    public onUpdate: UploadUpdate,
    deps: UploadServiceDeps = {},
  ) {
    this.requests = new CancellableRequests(
      deps.fetch ?? ((input, init) => fetch(input, init)),
      () => this.isStopped(),
      () => new RunStopped(),
    );
    this.saveNow = deps.saveNow ?? (() => Promise.resolve(false));
    this.retryConfig = driverRetryConfig(() => this.isStopped());
    this.api = new UploadApi(this);
    this.chunks = new ChunkTransport({
      retryConfig: this.retryConfig,
      abortRequests: () => {
        this.requests.abortAll();
      },
      getBatchChunkUrls: (uploadId, indexes) => this.api.batchChunkUrls(uploadId, indexes),
      completeChunk: (uploadId, index, etag) => this.api.chunkComplete(uploadId, index, etag),
    });
  }

  get isPaused(): boolean {
    return this.stopReason() === "paused";
  }

  get isCancelled(): boolean {
    return this.stopReason() === "cancelled";
  }

  pause(): void {
    this.stopRun("paused");
  }

  cancel(): void {
    this.stopRun("cancelled");
  }

  private stopRun(reason: StopReason): void {
    this.stop.abort(reason);
    this.requests.abortAll();
  }

  private stopReason(): StopReason | undefined {
    return this.stop.signal.aborted ? (this.stop.signal.reason as StopReason) : undefined;
  }

  private isStopped(): boolean {
    return this.stop.signal.aborted;
  }

  // Every API request of a run goes through here, so a stop ends them all.
  fetchJsonWithCancellation(url: string, init: RequestInit): Promise<JsonAnswer> {
    return this.requests.send(url, init, readJsonAnswer);
  }

  // ---- the run --------------------------------------------------------------

  async uploadFile(item: UploadItem, invoke: Invoke): Promise<void> {
    // A run still going on this service goes no further.
    this.stop.abort("overtaken");
    this.stop = new AbortController();
    this.runsBegun += 1;
    const platform = { apiUrl: this.apiUrl, sessionToken: this.sessionToken };
    const run = new UploadRun(item, invoke, this.runsBegun, platform, this.stop.signal, this.onUpdate);
    logUpload(`Starting upload: ${item.fileName}`, {
      fileSize: `${(item.fileSize / MiB).toFixed(2)} MB`,
      totalChunks: run.totalChunks,
      chunkSize: `${(run.chunkSize / MiB).toFixed(0)} MB`,
      projectId: item.projectId,
      folderId: item.folderId,
      contentType: run.contentType,
      hasUploadId: Boolean(item.uploadId),
    });
    let outcome: RunOutcome = { completed: true };
    try {
      await this.runPhases(run);
    } catch (failure) {
      outcome = { completed: false, failure };
      await this.endFailedRun(run, failure);
    } finally {
      await this.cleanUp(run);
      run.ended(outcome);
    }
  }

  private async runPhases(run: UploadRun): Promise<void> {
    await run.invoke("start_upload_transfer", { transferId: run.transferId }).catch(() => undefined);
    let check = run.heldUploadId ? await run.checkResumedFile() : undefined;
    if (!run.heldUploadId || !run.version.recorded) check = await run.recordModificationTime();
    await run.openHandle(check);
    const uploadId = run.heldUploadId ? await this.resumeUpload(run, run.heldUploadId) : await this.startUpload(run);
    run.patch({
      uploadId,
      status: "uploading",
      autoResume: true,
      retryAt: undefined,
      error: undefined,
      completionSentFor: run.completionSentFor,
    });
    await this.chunks.sendChunks(run);
    run.stopCheck();
    await run.checkFileBeforeCompleting();
    // The last stop check: from here on the completion goes.
    run.stopCheck();
    await this.complete(run, uploadId);
  }

  private async complete(run: UploadRun, uploadId: string): Promise<void> {
    if (run.startCompleting()) {
      // Saved before it is sent: a completion that went must never be
      // forgotten by a restart, or the next run would send the file again.
      run.patch({ completionSentFor: uploadId });
      const saved = await this.saveNow().catch(() => false);
      if (!saved) logUploadError(`[Complete] The completion mark of ${uploadId} could not be saved; completing anyway`);
    }
    logUpload(`[4/4] Completing upload ${uploadId}...`);
    await this.api.complete(uploadId, () => {
      if (run.isStopped) {
        logUpload(
          `[Complete] Session invalid (cancelled=${this.isCancelled}, paused=${this.isPaused}, ` +
            `session=${run.number}, current=${this.runsBegun}) — aborting complete`,
        );
        throw new RunStopped();
      }
      run.completionGoes();
    });
    logUpload(`[4/4] Upload complete! ${run.item.fileName} is now processing on server`);
    run.patch({
      status: "processing",
      progress: 100,
      uploadedBytes: run.item.fileSize,
      chunksCompleted: run.totalChunks,
      speed: 0,
      eta: 0,
      autoResume: false,
      retryAt: undefined,
      retryCount: 0,
      error: undefined,
    });
  }

  // ---- the multipart upload -------------------------------------------------

  private async startUpload(run: UploadRun): Promise<string> {
    const { item } = run;
    logUpload(`[1/4] Initiating upload for ${item.fileName}...`);
    const uploadId = await this.api.initiate({
      projectId: item.projectId,
      filename: item.fileName,
      contentType: run.contentType,
      fileSize: item.fileSize,
      chunkSize: run.chunkSize,
      totalChunks: run.totalChunks,
      ...(item.folderId ? { folderId: item.folderId } : {}),
    });
    logUpload(`[1/4] Initiate OK — uploadId: ${uploadId}`);
    run.newUploadStarted(uploadId);
    return uploadId;
  }

  private async resumeUpload(run: UploadRun, uploadId: string): Promise<string> {
    logUpload(`[Resume] Reusing uploadId: ${uploadId}`);
    try {
      const indexes = await this.api.completedChunks(uploadId);
      run.heldUploadAdopted(indexes.filter((index): index is number => typeof index === "number"));
      logUpload(`[Resume] Server verified ${run.completedChunks.size} completed chunks`);
    } catch (failure) {
      const unknown = failure instanceof UploadApiRefusal && failure.answeredStatus === 404;
      if (!unknown && !isUploadSessionGone(failure)) throw failure;
      run.keepSentCompletion();
      logUpload("[Resume] Previous multipart session is gone; starting a new upload");
      run.heldUploadGivenUp();
      return this.startUpload(run);
    }
    const held = run.confirmedBytes;
    if (held > 0) {
      const percent = Math.round((held / run.item.fileSize) * 100);
      logUpload(`[Resume] Resuming from ${percent}% (${formatBytes(held)} already uploaded)`);
    }
    return uploadId;
  }

  // ---- the end --------------------------------------------------------------

  private async endFailedRun(run: UploadRun, failure: unknown): Promise<void> {
    const { item } = run;
    const held = run.uploadId ?? run.heldUploadId;
    const completionSent = run.holdsSentCompletion;
    logUploadError(`Upload FAILED: ${item.fileName}`, errorText(failure), stackOf(failure));
    const { patch, toast, sessionGone } = finalUploadState({
      failure,
      stopped: run.isStopped,
      retryCount: item.retryCount ?? 0,
      confirmedBytes: run.confirmedBytes,
      adoptedUploadId: run.uploadId,
      heldUploadId: run.heldUploadId,
      completionSent: run.holdsSentCompletion,
      now: Date.now(),
    });
    // Stopped while its mark was being saved: no completion went after all.
    if (run.takeBackUnsentMark()) patch.completionSentFor = undefined;
    // Chunks are only worth keeping with the multipart upload that holds them,
    // and the item shows none once they are dropped.
    if (patch.uploadId === undefined) {
      run.uploadGivenUp();
      Object.assign(patch, { uploadedBytes: 0, progress: 0, chunksCompleted: 0 });
    }
    run.patch(patch);
    if (toast !== undefined) showErrorToast(toast);
    // An upload the item no longer holds would stay open on the platform for
    // good, unless it is gone already or its completion went (the platform
    // may have made its video of it).
    if (held !== undefined && patch.uploadId === undefined && !sessionGone && !completionSent) {
      logUpload(`Giving up upload ${held}; aborting it`);
      await run.abortUpload(held, "Failed to abort the upload given up:");
    }
  }

  private async cleanUp(run: UploadRun): Promise<void> {
    run.stopWatching();
    const { handleId } = run;
    if (handleId === null) return;
    try {
      await run.invoke("close_upload_file", { handleId });
      logUpload(`Closed file handle: ${handleId}`);
    } catch (failure) {
      logUploadError("Failed to close file handle:", errorText(failure));
    }
  }
}
