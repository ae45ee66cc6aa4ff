import { showErrorToast } from "../../lib/toast";
import { formatBytes } from "../../lib/format";
import type { UploadItem, UploadPatch } from "../types";
import { errorText } from "../../lib/failure-text";
import { fieldOf, readJsonAnswer, type JsonAnswer } from "../../api/http-json";
import type { Fetch, Invoke } from "../../lib/ports";
import { CancellableRequests } from "../shared/cancellable-requests";
import { driverRetryConfig, type RetryOptions } from "../shared/retry";
import { ChunkTransport } from "./chunk-transport";
import {
  completionVerdict,
  isoTime,
  judgedThroughHandle,
  readFileCheck,
  resumeVerdict,
  unreadableAtPath,
  unrecorded,
  versionOf,
  type FileCheck,
} from "./file-version";
import { UploadApi } from "./upload-api";
import { isUploadSessionGone } from "./upload-classifiers";
import { finalUploadState } from "./upload-final-state";
import { logUpload, logUploadError } from "./upload-log";
import {
  CompletionUnconfirmed,
  FileModified,
  FileValidationFailed,
  RunStopped,
  UploadApiRefusal,
} from "./upload-outcomes";
import { UploadRun, type RunOutcome, type StopReason } from "./upload-run";

export { noProgressAfterMs, noProgressText, stallAfterMs, stalledText, stallTickMs } from "./stall-monitor";
export { sessionGoneRestartText } from "./upload-final-state";
export { completionUnconfirmedText, uploadCancelledText } from "./upload-outcomes";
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
    const run = new UploadRun(item, invoke, this.runsBegun, this.stop.signal, this.onUpdate);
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
    let check = run.heldUploadId ? await this.checkResumedFile(run) : undefined;
    if (!run.heldUploadId || !run.version.recorded) check = await this.recordModificationTime(run);
    run.fileOpened(await this.openHandle(run));
    const uploadId = run.heldUploadId
      ? await this.resumeUpload(run, run.heldUploadId, check)
      : await this.startUpload(run, check);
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
    await this.checkFileBeforeCompleting(run, uploadId);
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

  // ---- the file -------------------------------------------------------------

  // With `handleId`, the host answers for the file the handle holds.
  private async validate(run: UploadRun, handleId?: string): Promise<FileCheck> {
    return readFileCheck(
      await run.invoke("validate_file_for_upload", {
        filePath: run.item.filePath,
        expectedSize: run.item.fileSize,
        ...(handleId === undefined ? {} : { handleId }),
      }),
    );
  }

  // A check the command cannot answer is skipped, as its log line says.
  private async validateOrSkip(run: UploadRun, skipped: string, handleId?: string): Promise<FileCheck | undefined> {
    try {
      return await this.validate(run, handleId);
    } catch (failure) {
      logUpload(skipped, errorText(failure));
      return undefined;
    }
  }

  // An upload whose completion was sent is never given up for a new one by itself.
  private keepSentCompletion(run: UploadRun): void {
    if (!run.holdsSentCompletion) return;
    logUploadError(
      `[Complete] A completion was sent for ${String(run.uploadId ?? run.heldUploadId)}; not starting a new upload`,
    );
    throw new CompletionUnconfirmed();
  }

  private async checkResumedFile(run: UploadRun): Promise<FileCheck | undefined> {
    const check = await this.validateOrSkip(run, "File validation skipped (command may not be available yet):");
    const verdict = resumeVerdict(run.version, check);
    if (verdict === "resume") return check;
    if (verdict === "invalid") {
      this.keepSentCompletion(run);
      throw new FileValidationFailed(String(check?.reason));
    }
    // A run stopped meanwhile discards nothing.
    run.stopCheck();
    this.keepSentCompletion(run);
    logUpload(
      !run.version.recorded
        ? "[mtime] No modification time recorded for the held upload. Aborting old session."
        : `[mtime] File modified since upload started (was ${isoTime(run.version.mtime)}, ` +
            `now ${isoTime(check?.mtime)}). Aborting old session.`,
    );
    await this.abortStaleUpload(run, run.heldUploadId);
    run.heldUploadGivenUp();
    run.recordVersion(unrecorded);
    logUpload("[mtime] Old session aborted, starting fresh upload");
    return check;
  }

  private async abortStaleUpload(run: UploadRun, uploadId: string | undefined): Promise<void> {
    await this.abortUpload(run, uploadId, "[mtime] Failed to abort stale session:");
  }

  private async abortUpload(run: UploadRun, uploadId: string | undefined, failed: string): Promise<void> {
    try {
      await run.invoke("abort_upload", { uploadId, apiUrl: this.apiUrl, sessionToken: this.sessionToken });
    } catch (failure) {
      logUploadError(failed, errorText(failure));
    }
  }

  // Rewritten in place, or replaced while its chunks were read by path, the
  // file would complete as a mix of versions. Its upload is then given up; a
  // file of another size fails as on a resume, one of the same size restarts
  // afresh, within the runs' restart limit.
  private async checkFileBeforeCompleting(run: UploadRun, uploadId: string): Promise<void> {
    let check = await this.validateOrSkip(run, "File check before completing skipped:");
    if (check === undefined) return;
    if (judgedThroughHandle(run.allThroughHandle, check)) {
      logUpload("File moved away from its path; every chunk was read through this run's handle, checking it");
      check = await this.validateOrSkip(run, "File check through the handle skipped:", run.handleId ?? "");
      if (check === undefined) return;
    }
    const verdict = completionVerdict(run.version, run.item.fileSize, check);
    if (verdict === "complete") return;
    this.keepSentCompletion(run);
    logUpload(
      `[mtime] File changed during upload (was ${run.item.fileSize} bytes, ${isoTime(run.version.mtime)}; ` +
        `now ${String(check.size)} bytes, ${isoTime(check.mtime)}). Aborting its upload.`,
    );
    await this.abortStaleUpload(run, uploadId);
    run.uploadGivenUp();
    run.recordVersion(unrecorded);
    run.patch({ fileMtimeMs: undefined, fileMtimeRecorded: undefined });
    throw verdict === "size changed" ? new FileValidationFailed(String(check.reason)) : new FileModified();
  }

  // Answers what the host said of the file, when it could say anything.
  private async recordModificationTime(run: UploadRun): Promise<FileCheck | undefined> {
    const earlier = run.version.recorded;
    run.recordVersion(unrecorded);
    let check: FileCheck | undefined;
    try {
      check = await this.validate(run);
      const version = versionOf(check);
      if (version) {
        run.recordVersion(version);
        run.patch({ fileMtimeMs: version.mtime, fileMtimeRecorded: true });
        logUpload(`[mtime] Tracked file mtime: ${isoTime(version.mtime)}`);
        return check;
      }
    } catch {
      // Recording the time is best effort; the upload goes on without it.
    }
    if (earlier) run.patch({ fileMtimeMs: undefined, fileMtimeRecorded: undefined });
    return check;
  }

  // Answers the handle, or null when the chunks are to be read by path.
  private async openHandle(run: UploadRun): Promise<string | null> {
    try {
      const answer = await run.invoke("open_upload_file", { filePath: run.item.filePath });
      const handleId = fieldOf(answer, "handleId");
      if (typeof handleId !== "string" || handleId === "") throw new Error("No handleId in open_upload_file answer");
      logUpload(`Opened file handle: ${handleId}, size=${String(fieldOf(answer, "fileSize"))}`);
      return handleId;
    } catch (failure) {
      logUpload("open_upload_file not available, using per-chunk open:", errorText(failure));
      return null;
    }
  }

  // ---- the multipart upload -------------------------------------------------

  // Without a handle the chunks are read by path: a file the host could not
  // find or read there would only leave a new upload open on the platform.
  private async startUpload(run: UploadRun, check: FileCheck | undefined): Promise<string> {
    const { item } = run;
    if (run.handleId === null && check !== undefined && unreadableAtPath(check)) {
      logUploadError(`No handle, and the file cannot be read at its path; not starting an upload for ${item.fileName}`);
      throw new FileValidationFailed(String(check.reason));
    }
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

  private async resumeUpload(run: UploadRun, uploadId: string, check: FileCheck | undefined): Promise<string> {
    logUpload(`[Resume] Reusing uploadId: ${uploadId}`);
    try {
      const indexes = await this.api.completedChunks(uploadId);
      run.heldUploadAdopted(indexes.filter((index): index is number => typeof index === "number"));
      logUpload(`[Resume] Server verified ${run.completedChunks.size} completed chunks`);
    } catch (failure) {
      const unknown = failure instanceof UploadApiRefusal && failure.answeredStatus === 404;
      if (!unknown && !isUploadSessionGone(failure)) throw failure;
      this.keepSentCompletion(run);
      logUpload("[Resume] Previous multipart session is gone; starting a new upload");
      run.heldUploadGivenUp();
      return this.startUpload(run, check);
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
      await this.abortUpload(run, held, "Failed to abort the upload given up:");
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
