import { showErrorToast } from "../../lib/toast";
import { formatBytes } from "../../lib/format";
import type { UploadItem, UploadPatch } from "../types";
import { chooseChunkConcurrency, chooseChunkSize, chunkLength, chunkUrlBatchSize } from "./chunk-plan";
import { defaultContentType, getContentType } from "./content-types";
import { errorText } from "../../lib/failure-text";
import { fieldOf, readJsonAnswer, type JsonAnswer } from "../../api/http-json";
import type { Fetch, Invoke } from "../../lib/ports";
import { driverRetryConfig, withRetry, type RetryOptions } from "../shared/retry";
import { UploadApi, type ChunkUrlMap, type InitiateBody } from "./upload-api";
import { logUpload, logUploadError } from "./upload-log";
import { isB2Url } from "./storage-hosts";
import { completionUnconfirmedText, finalUploadState, uploadCancelledText } from "./upload-final-state";
import { isSourceMissingError, isUploadSessionGone, isUrlExpiredError } from "./upload-classifiers";
import { computeUploadProgress, countConfirmedBytes } from "./upload-progress";
import { BoundedTasks } from "../shared/bounded-tasks";
import { noProgressText, StallMonitor, stalledText } from "./stall-monitor";

export { noProgressAfterMs, noProgressText, stallAfterMs, stalledText, stallTickMs } from "./stall-monitor";

export { completionUnconfirmedText, sessionGoneRestartText, uploadCancelledText } from "./upload-final-state";

const MiB = 1024 * 1024;

export type UploadUpdate = (id: string, patch: UploadPatch) => void;
export type { ChunkUrlMap } from "./upload-api";

export interface UploadServiceDeps {
  fetch?: Fetch;
  // Writes the lists to the state file now; answers whether the write worked.
  // The completion mark must be on disk before the completion goes: a crash
  // right after would otherwise forget that it went.
  saveNow?: () => Promise<boolean>;
}

// One run of one upload: the values that live only as long as `uploadFile`.
interface Run {
  item: UploadItem;
  invoke: Invoke;
  number: number;
  startedAt: number;
  totalChunks: number;
  handleId: string | null;
  // The multipart upload the item held when the run began, until the run
  // discards it (modified file, session gone).
  heldUploadId: string | undefined;
  // Every chunk of the upload is read in this run through its handle, which
  // keeps reading the file it opened even when the path no longer leads to it.
  allThroughHandle: boolean;
  // This run marked its upload as completed; `completionWent` once a
  // completion request of it was under way.
  markedCompletion: boolean;
  completionWent: boolean;
}

interface PhaseProgress {
  confirmedBytes: number;
  sessionBytes: number;
  previousSpeed: number;
}

interface Validation {
  valid?: unknown;
  reason?: unknown;
  currentSize?: unknown;
  currentMtime?: unknown;
}

export const fileModifiedText = "File modified during upload";

const validIndexes = (indexes: unknown[] | undefined): number[] =>
  (indexes ?? []).filter((index): index is number => Number.isInteger(index) && (index as number) >= 0);

const stackOf = (failure: unknown): unknown => (failure instanceof Error ? failure.stack : undefined);
// For the log only: a time the validation reports as null (before the epoch)
// or out of the date range shows as it came instead of failing the run.
const isoTime = (ms: unknown): string => {
  const date = new Date(typeof ms === "number" ? ms : Number.NaN);
  return Number.isNaN(date.getTime()) ? String(ms) : date.toISOString();
};

export class UploadService {
  completedChunks = new Set<number>();
  isCancelled = false;
  isPaused = false;
  uploadId: string | null = null;
  transferId: string | null = null;
  contentType = defaultContentType;
  chunkSize = 10 * MiB;
  sessionId = 0;
  abortControllers = new Set<AbortController>();
  isB2 = false;
  // What the host reported when the upload's time was recorded (0, or null
  // for a time before 1970, among them); 0 while `mtimeRecorded` is false.
  fileMtimeMs: number | null = 0;
  mtimeRecorded = false;
  // The multipart upload whose completion was sent.
  completionSentFor: string | undefined = undefined;
  retryConfig: RetryOptions;
  private readonly fetchImpl: Fetch;
  private readonly saveNow: () => Promise<boolean>;
  private readonly api = new UploadApi(this);
  // The stall monitor of the run's chunk phase, told of every chunk PUT; it
  // lives from the phase's start to the run's clean-up.
  private monitor: StallMonitor | null = null;

  constructor(
    public apiUrl: string,
    public sessionToken: string,
    public onUpdate: UploadUpdate,
    deps: UploadServiceDeps = {},
  ) {
    this.fetchImpl = deps.fetch ?? ((input, init) => fetch(input, init));
    this.saveNow = deps.saveNow ?? (() => Promise.resolve(false));
    this.retryConfig = driverRetryConfig(() => this.isCancelled || this.isPaused);
  }

  pause(): void {
    this.isPaused = true;
    this.stopFromOutside();
  }

  cancel(): void {
    this.isCancelled = true;
    this.stopFromOutside();
  }

  private stopFromOutside(): void {
    this.sessionId += 1;
    this.abortRequests();
  }

  private abortRequests(): void {
    for (const controller of this.abortControllers) {
      try {
        controller.abort();
      } catch {
        // An abort that fails leaves nothing to clean up.
      }
    }
    this.abortControllers.clear();
  }

  private isStopped(): boolean {
    return this.isCancelled || this.isPaused;
  }

  private stopCheck(runNumber: number): void {
    if (this.isStopped() || this.sessionId !== runNumber) throw new Error(uploadCancelledText);
  }

  private patch(run: Run, fields: UploadPatch): void {
    this.onUpdate(run.item.id, { ...fields, completedChunks: [...this.completedChunks] });
  }

  // ---- requests -------------------------------------------------------------

  async fetchWithCancellation(url: string, init: RequestInit = {}): Promise<Response> {
    return this.request(url, init, (response) => Promise.resolve(response));
  }

  fetchJsonWithCancellation(url: string, init: RequestInit): Promise<JsonAnswer> {
    return this.request(url, init, readJsonAnswer);
  }

  // The controller stays registered until the body has been read, so pause,
  // cancel and the stall monitor can also end an answer whose body stalls.
  private async request<T>(url: string, init: RequestInit, read: (response: Response) => Promise<T>): Promise<T> {
    if (this.isStopped()) throw new Error(uploadCancelledText);
    const controller = new AbortController();
    this.abortControllers.add(controller);
    try {
      return await read(await this.fetchImpl(url, { ...init, signal: controller.signal }));
    } catch (failure) {
      if (this.isStopped()) throw new Error(uploadCancelledText);
      throw failure;
    } finally {
      this.abortControllers.delete(controller);
    }
  }

  async initiateUpload(
    projectId: string,
    folderId: string | null,
    fileName: string,
    contentType: string,
    fileSize: number,
    totalChunks: number,
  ): Promise<string> {
    const body: InitiateBody = {
      projectId,
      filename: fileName,
      contentType,
      fileSize,
      chunkSize: this.chunkSize,
      totalChunks,
    };
    if (folderId) body.folderId = folderId;
    return this.api.initiate(body);
  }

  getCompletedChunksFromServer(uploadId: string): Promise<unknown[]> {
    return this.api.completedChunks(uploadId);
  }

  // `run` learns when an attempt goes out.
  completeUpload(uploadId: string, runNumber: number, run?: Run): Promise<void> {
    return this.api.complete(uploadId, () => {
      if (this.isStopped() || this.sessionId !== runNumber) {
        logUpload(
          `[Complete] Session invalid (cancelled=${this.isCancelled}, paused=${this.isPaused}, ` +
            `session=${runNumber}, current=${this.sessionId}) — aborting complete`,
        );
        throw new Error(uploadCancelledText);
      }
      if (run) run.completionWent = true;
    });
  }

  getBatchChunkUrls(uploadId: string, chunkIndexes: number[]): Promise<ChunkUrlMap> {
    return this.api.batchChunkUrls(uploadId, chunkIndexes);
  }

  completeChunk(chunkIndex: number, etag: string): Promise<void> {
    return this.api.chunkComplete(this.uploadId, chunkIndex, etag);
  }

  // ---- the run --------------------------------------------------------------

  async uploadFile(item: UploadItem, invoke: Invoke): Promise<void> {
    this.isCancelled = false;
    this.isPaused = false;
    this.sessionId += 1;
    this.transferId = item.id;
    // Earlier versions recorded only times above 0, without the flag.
    this.mtimeRecorded =
      item.fileMtimeRecorded === true || (typeof item.fileMtimeMs === "number" && item.fileMtimeMs > 0);
    this.fileMtimeMs = this.mtimeRecorded ? (item.fileMtimeMs ?? null) : 0;
    this.completionSentFor = item.completionSentFor;
    this.contentType = getContentType(item.fileName);
    this.chunkSize = chooseChunkSize(item.fileSize);
    const run: Run = {
      // The run's own copy: the item handed in may be held by a save.
      item: { ...item },
      invoke,
      number: this.sessionId,
      startedAt: Date.now(),
      totalChunks: Math.ceil(item.fileSize / this.chunkSize),
      handleId: null,
      heldUploadId: item.uploadId || undefined,
      allThroughHandle: false,
      markedCompletion: false,
      completionWent: false,
    };
    // Until the run adopts the held upload, the item's confirmed chunks are
    // what the platform holds: a run stopped before then must not report 0.
    this.completedChunks = new Set(run.heldUploadId ? validIndexes(item.completedChunks) : []);
    logUpload(`Starting upload: ${item.fileName}`, {
      fileSize: `${(item.fileSize / MiB).toFixed(2)} MB`,
      totalChunks: run.totalChunks,
      chunkSize: `${(this.chunkSize / MiB).toFixed(0)} MB`,
      projectId: item.projectId,
      folderId: item.folderId,
      contentType: this.contentType,
      hasUploadId: Boolean(item.uploadId),
    });
    try {
      await this.runSteps(run);
    } catch (failure) {
      this.endFailedRun(run, failure);
    } finally {
      await this.cleanUp(run);
    }
  }

  private async runSteps(run: Run): Promise<void> {
    await run.invoke("start_upload_transfer", { transferId: run.item.id }).catch(() => undefined);
    if (run.heldUploadId) await this.checkResumedFile(run);
    if (!run.heldUploadId || !this.mtimeRecorded) await this.recordModificationTime(run);
    await this.openHandle(run);
    const uploadId = run.heldUploadId ? await this.resumeSession(run, run.heldUploadId) : await this.startSession(run);
    this.uploadId = uploadId;
    if (this.completionSentFor !== uploadId) this.completionSentFor = undefined;
    this.patch(run, {
      uploadId,
      status: "uploading",
      autoResume: true,
      retryAt: undefined,
      error: undefined,
      completionSentFor: this.completionSentFor,
    });
    await this.runChunkPhase(run);
    this.stopCheck(run.number);
    await this.checkFileBeforeCompleting(run, uploadId);
    // The last stop check: from here on the completion goes.
    this.stopCheck(run.number);
    await this.markCompletion(run, uploadId);
    logUpload(`[4/4] Completing upload ${uploadId}...`);
    await this.completeUpload(uploadId, run.number, run);
    logUpload(`[4/4] Upload complete! ${run.item.fileName} is now processing on server`);
    this.patch(run, {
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

  // Saved before it is sent: a completion that went must never be forgotten
  // by a restart, or the next run would send the whole file again.
  private async markCompletion(run: Run, uploadId: string): Promise<void> {
    if (this.completionSentFor === uploadId) return;
    this.completionSentFor = uploadId;
    run.markedCompletion = true;
    this.patch(run, { completionSentFor: uploadId });
    const saved = await this.saveNow().catch(() => false);
    if (!saved) logUploadError(`[Complete] The completion mark of ${uploadId} could not be saved; completing anyway`);
  }

  // With `handleId`, the host answers for the file the handle holds.
  private async validate(run: Run, handleId?: string): Promise<Validation> {
    const answer = await run.invoke("validate_file_for_upload", {
      filePath: run.item.filePath,
      expectedSize: run.item.fileSize,
      ...(handleId === undefined ? {} : { handleId }),
    });
    return typeof answer === "object" && answer !== null ? answer : {};
  }

  // A check the command cannot answer is skipped, as its log line says.
  private async validateOrSkip(run: Run, skipped: string, handleId?: string): Promise<Validation | undefined> {
    try {
      return await this.validate(run, handleId);
    } catch (failure) {
      logUpload(skipped, errorText(failure));
      return undefined;
    }
  }

  private forgetHeldSession(run: Run): void {
    run.item.uploadId = undefined;
    run.item.completedChunks = [];
    run.heldUploadId = undefined;
    this.completedChunks.clear();
  }

  // Any time but the recorded one is another version of the file: a copy
  // restored from a backup is older, not newer. A time recorded as 0 or null
  // is compared like any other, since a rewrite gives the file a new one.
  private modifiedSince(validation: Validation): boolean {
    return this.mtimeRecorded && "currentMtime" in validation && validation.currentMtime !== this.fileMtimeMs;
  }

  private forgetModificationTime(): void {
    this.fileMtimeMs = 0;
    this.mtimeRecorded = false;
  }

  // The platform may have made the video of an upload whose completion was
  // sent; such an upload is never given up for a new one by itself.
  private keepCompletedUpload(run: Run): void {
    const uploadId = this.uploadId ?? run.heldUploadId;
    if (uploadId !== undefined && this.completionSentFor === uploadId) {
      logUploadError(`[Complete] A completion was sent for ${uploadId}; not starting a new upload`);
      throw new Error(completionUnconfirmedText);
    }
  }

  private async checkResumedFile(run: Run): Promise<void> {
    const validation = await this.validateOrSkip(run, "File validation skipped (command may not be available yet):");
    if (validation?.valid === false) {
      this.keepCompletedUpload(run);
      throw new Error(`File validation failed: ${String(validation.reason)}`);
    }
    // Without a recorded time a rewrite since the held chunks were sent cannot
    // be told apart from the same file: resuming could complete a mix.
    const unrecorded = !this.mtimeRecorded;
    if (!unrecorded && !(validation !== undefined && this.modifiedSince(validation))) return;
    // A run stopped meanwhile discards nothing.
    this.stopCheck(run.number);
    this.keepCompletedUpload(run);
    logUpload(
      unrecorded
        ? "[mtime] No modification time recorded for the held upload. Aborting old session."
        : `[mtime] File modified since upload started (was ${isoTime(this.fileMtimeMs)}, ` +
            `now ${isoTime(validation?.currentMtime)}). Aborting old session.`,
    );
    await this.abortStaleUpload(run, run.heldUploadId);
    this.forgetHeldSession(run);
    this.forgetModificationTime();
    logUpload("[mtime] Old session aborted, starting fresh upload");
  }

  private async abortStaleUpload(run: Run, uploadId: string | undefined): Promise<void> {
    try {
      await run.invoke("abort_upload", { uploadId, apiUrl: this.apiUrl, sessionToken: this.sessionToken });
    } catch (failure) {
      logUploadError("[mtime] Failed to abort stale session:", errorText(failure));
    }
  }

  // The chunks sent are one version of the file only if it still has the size
  // and time it had when the run began: rewritten in place, or replaced while
  // its chunks were read by path, it would complete as a mix of versions. Its
  // upload is then given up; a file of another size fails as on a resume,
  // one of the same size restarts afresh, within the runs' restart limit.
  private async checkFileBeforeCompleting(run: Run, uploadId: string): Promise<void> {
    let validation = await this.validateOrSkip(run, "File check before completing skipped:");
    if (validation === undefined) return;
    if (run.allThroughHandle && validation.valid === false && String(validation.reason).startsWith("File not found")) {
      // Moved away: what counts is the file the handle read, wherever it went.
      logUpload("File moved away from its path; every chunk was read through this run's handle, checking it");
      validation = await this.validateOrSkip(run, "File check through the handle skipped:", run.handleId ?? "");
      if (validation === undefined) return;
    }
    const size = validation.currentSize;
    const sizeChanged = typeof size === "number" && size !== run.item.fileSize;
    if (!sizeChanged && !this.modifiedSince(validation)) return;
    this.keepCompletedUpload(run);
    logUpload(
      `[mtime] File changed during upload (was ${run.item.fileSize} bytes, ${isoTime(this.fileMtimeMs)}; ` +
        `now ${String(size)} bytes, ${isoTime(validation.currentMtime)}). Aborting its upload.`,
    );
    await this.abortStaleUpload(run, uploadId);
    this.uploadId = null;
    this.forgetHeldSession(run);
    this.forgetModificationTime();
    this.patch(run, { fileMtimeMs: undefined, fileMtimeRecorded: undefined });
    throw new Error(sizeChanged ? `File validation failed: ${String(validation.reason)}` : fileModifiedText);
  }

  // The chunks of a new upload are of the file as it is now: what the host
  // reports at the run's start is what later answers are compared with, 0 and
  // null (before 1970) too, since a rewrite moves them like any other time.
  // A null that only says the file could not be read is no time.
  private async recordModificationTime(run: Run): Promise<void> {
    const earlier = this.mtimeRecorded;
    this.forgetModificationTime();
    try {
      const { currentMtime: mtime, currentSize: size } = await this.validate(run);
      if (typeof mtime === "number" || (mtime === null && typeof size === "number" && size > 0)) {
        this.fileMtimeMs = mtime;
        this.mtimeRecorded = true;
        this.patch(run, { fileMtimeMs: mtime, fileMtimeRecorded: true });
        logUpload(`[mtime] Tracked file mtime: ${isoTime(mtime)}`);
        return;
      }
    } catch {
      // Recording the time is best effort; the upload goes on without it.
    }
    if (earlier) this.patch(run, { fileMtimeMs: undefined, fileMtimeRecorded: undefined });
  }

  private async openHandle(run: Run): Promise<void> {
    try {
      const answer = await run.invoke("open_upload_file", { filePath: run.item.filePath });
      const handleId = fieldOf(answer, "handleId");
      if (typeof handleId !== "string" || handleId === "") throw new Error("No handleId in open_upload_file answer");
      run.handleId = handleId;
      logUpload(`Opened file handle: ${handleId}, size=${String(fieldOf(answer, "fileSize"))}`);
    } catch (failure) {
      logUpload("open_upload_file not available, using per-chunk open:", errorText(failure));
    }
  }

  private async startSession(run: Run): Promise<string> {
    const { item } = run;
    this.completedChunks.clear();
    logUpload(`[1/4] Initiating upload for ${item.fileName}...`);
    const uploadId = await this.initiateUpload(
      item.projectId,
      item.folderId,
      item.fileName,
      this.contentType,
      item.fileSize,
      run.totalChunks,
    );
    logUpload(`[1/4] Initiate OK — uploadId: ${uploadId}`);
    return uploadId;
  }

  private async resumeSession(run: Run, uploadId: string): Promise<string> {
    logUpload(`[Resume] Reusing uploadId: ${uploadId}`);
    try {
      const indexes = await this.getCompletedChunksFromServer(uploadId);
      this.completedChunks = new Set(indexes.filter((index): index is number => typeof index === "number"));
      logUpload(`[Resume] Server verified ${this.completedChunks.size} completed chunks`);
    } catch (failure) {
      if (!isUploadSessionGone(failure) && !errorText(failure).includes("(404)")) throw failure;
      this.keepCompletedUpload(run);
      logUpload("[Resume] Previous multipart session is gone; starting a new upload");
      this.forgetHeldSession(run);
      return this.startSession(run);
    }
    const held = countConfirmedBytes(this.completedChunks, this.chunkSize, run.item.fileSize);
    if (held > 0) {
      const percent = Math.round((held / run.item.fileSize) * 100);
      logUpload(`[Resume] Resuming from ${percent}% (${formatBytes(held)} already uploaded)`);
    }
    return uploadId;
  }

  private endFailedRun(run: Run, failure: unknown): void {
    const { item } = run;
    logUploadError(`Upload FAILED: ${item.fileName}`, errorText(failure), stackOf(failure));
    const { patch, toast, sessionGone } = finalUploadState({
      text: errorText(failure),
      stopped: this.isStopped(),
      retryCount: item.retryCount ?? 0,
      confirmedBytes: countConfirmedBytes(this.completedChunks, this.chunkSize, item.fileSize),
      adoptedUploadId: this.uploadId,
      heldUploadId: run.heldUploadId,
      completionSent:
        this.completionSentFor !== undefined && this.completionSentFor === (this.uploadId ?? run.heldUploadId),
      now: Date.now(),
    });
    if (sessionGone) this.uploadId = null;
    // Stopped while its mark was being saved: no completion went after all.
    if (run.markedCompletion && !run.completionWent) {
      this.completionSentFor = undefined;
      patch.completionSentFor = undefined;
    }
    // Chunks are only worth keeping with the multipart upload that holds them,
    // and the item shows none once they are dropped.
    if (patch.uploadId === undefined) {
      this.completedChunks.clear();
      Object.assign(patch, { uploadedBytes: 0, progress: 0, chunksCompleted: 0 });
    }
    this.patch(run, patch);
    if (toast !== undefined) showErrorToast(toast);
  }

  private async cleanUp(run: Run): Promise<void> {
    this.monitor?.stop();
    this.monitor = null;
    if (run.handleId === null) return;
    try {
      await run.invoke("close_upload_file", { handleId: run.handleId });
      logUpload(`Closed file handle: ${run.handleId}`);
    } catch (failure) {
      logUploadError("Failed to close file handle:", errorText(failure));
    }
  }

  // ---- the chunk phase ------------------------------------------------------

  private async runChunkPhase(run: Run): Promise<void> {
    const { fileSize } = run.item;
    const held = this.completedChunks.size;
    run.allThroughHandle = run.handleId !== null && held === 0;
    const progress: PhaseProgress = {
      confirmedBytes: held > 0 ? countConfirmedBytes(this.completedChunks, this.chunkSize, fileSize) : 0,
      sessionBytes: 0,
      previousSpeed: 0,
    };
    if (held > 0) {
      logUpload(`[Resume] Skipping ${held} already-completed chunks, ${run.totalChunks - held} remaining`);
    }
    this.patch(run, {
      chunksCompleted: held,
      progress: fileSize > 0 ? Math.round((progress.confirmedBytes / fileSize) * 100) : 0,
      uploadedBytes: progress.confirmedBytes,
      speed: 0,
      eta: 0,
      lastUpdated: Date.now(),
    });
    this.monitor = new StallMonitor({
      noProgress: (now) => {
        this.patch(run, {
          uploadedBytes: progress.confirmedBytes,
          speed: 0,
          eta: 0,
          lastUpdated: now,
          error: noProgressText,
        });
      },
      stalled: () => {
        this.restartStalledRun(run);
      },
    });
    this.monitor.start();
    const onChunkDone = (index: number) => {
      this.chunkConfirmed(run, progress, index);
    };
    for (let start = 0; start < run.totalChunks; start += chunkUrlBatchSize) {
      this.stopCheck(run.number);
      const indexes: number[] = [];
      for (let i = start; i < Math.min(start + chunkUrlBatchSize, run.totalChunks); i++) {
        if (!this.completedChunks.has(i)) indexes.push(i);
      }
      if (indexes.length > 0) await this.uploadWindow(run, indexes, onChunkDone);
    }
  }

  private async uploadWindow(run: Run, indexes: number[], onChunkDone: (index: number) => void): Promise<void> {
    const uploadId = this.uploadId ?? "";
    logUpload(`[2/4] Getting URLs for chunks ${indexes[0]}-${indexes[indexes.length - 1]} (${indexes.length} chunks)`);
    const urls = await this.getBatchChunkUrls(uploadId, indexes);
    logUpload(`[2/4] Got ${urls.size} presigned URLs`);
    if (!this.isB2 && urls.size > 0) {
      const lowest = Math.min(...urls.keys());
      if (isB2Url(urls.get(lowest) ?? "")) {
        this.isB2 = true;
        logUpload("[B2] Detected Backblaze B2 endpoint — using B2-optimized settings");
      }
    }
    const concurrency = chooseChunkConcurrency(this.chunkSize, this.isB2);
    logUpload(
      `[3/4] Uploading batch of ${indexes.length} chunks (concurrency: ${concurrency}${this.isB2 ? ", B2 mode" : ""})`,
    );
    await this.uploadBatch(
      indexes,
      urls,
      run.item.filePath,
      run.item.fileSize,
      run.handleId,
      run.invoke,
      run.number,
      concurrency,
      onChunkDone,
    );
  }

  private chunkConfirmed(run: Run, progress: PhaseProgress, index: number): void {
    this.stopCheck(run.number);
    const length = chunkLength(index, this.chunkSize, run.item.fileSize);
    progress.confirmedBytes += length;
    progress.sessionBytes += length;
    const now = Date.now();
    const result = computeUploadProgress({
      confirmedBytes: progress.confirmedBytes,
      sessionBytes: progress.sessionBytes,
      fileSize: run.item.fileSize,
      sessionStartedAt: run.startedAt,
      now,
      previousSpeed: progress.previousSpeed,
    });
    progress.previousSpeed = result.speed;
    this.monitor?.progressed();
    this.patch(run, {
      chunksCompleted: this.completedChunks.size,
      ...result,
      lastUpdated: now,
      error: undefined,
    });
  }

  // Aborts the run's API requests and its native chunk requests; the failures
  // they cause end the run "pending" with a restart time.
  private restartStalledRun(run: Run): void {
    this.patch(run, { error: stalledText, speed: 0, eta: 0 });
    this.abortRequests();
    run.invoke("pause_upload", { transferId: this.transferId }).catch(() => undefined);
  }

  async uploadBatch(
    indexes: number[],
    urls: ChunkUrlMap,
    filePath: string,
    fileSize: number,
    handleId: string | null,
    invoke: Invoke,
    runNumber: number,
    concurrency: number,
    onChunkDone: (index: number) => void,
  ): Promise<void> {
    const tasks = new BoundedTasks<number>(concurrency);
    const recorded: { first: { failure: unknown } | null } = { first: null };
    const batchFailed = () => recorded.first !== null;
    // Records the first failure before it waits, so that the loop below starts
    // no further chunk once any has failed.
    const recordFailure = async (index: number, failure: unknown) => {
      logUploadError(`Chunk ${index} failed:`, errorText(failure));
      if (recorded.first) return;
      recorded.first = { failure };
      if (this.transferId) await invoke("pause_upload", { transferId: this.transferId }).catch(() => undefined);
    };
    const chunkTask = async (index: number, url: string) => {
      const { etag } = await this.uploadChunk(index, filePath, url, fileSize, handleId, invoke, runNumber, batchFailed);
      logUpload(`Chunk ${index} uploaded — etag: ${etag.slice(0, 16)}...`);
      await this.completeChunk(index, etag);
      this.completedChunks.add(index);
      onChunkDone(index);
    };
    for (const index of indexes) {
      if (this.isStopped() || this.sessionId !== runNumber || batchFailed()) break;
      const url = urls.get(index);
      void tasks.start(index, () =>
        url === undefined
          ? recordFailure(index, new Error(`No presigned URL for chunk ${index}`))
          : chunkTask(index, url).catch((failure: unknown) => recordFailure(index, failure)),
      );
      if (tasks.free === 0) await tasks.whenOneSettles();
    }
    await tasks.allSettled();
    if (recorded.first) throw recorded.first.failure;
  }

  async uploadChunk(
    index: number,
    filePath: string,
    url: string,
    fileSize: number,
    handleId: string | null,
    invoke: Invoke,
    runNumber: number,
    // True once the batch has failed for good: the other chunks then stop
    // instead of retrying the "Upload paused" that the batch's pause gave them.
    batchFailed: () => boolean = () => false,
  ): Promise<{ etag: string }> {
    const offset = index * this.chunkSize;
    const length = Math.min(this.chunkSize, fileSize - offset);
    const common = { offset, length, contentType: this.contentType, transferId: this.transferId };
    const send = async (uploadUrl: string) => {
      const monitor = this.monitor;
      monitor?.putStarted();
      try {
        return await (handleId !== null
          ? invoke("upload_chunk_from_handle", { handleId, uploadUrl, ...common })
          : invoke("upload_chunk_to_url", { filePath, uploadUrl, ...common }));
      } finally {
        monitor?.putEnded();
      }
    };
    const etagOf = (answer: unknown): string | undefined => {
      const etag = fieldOf(answer, "etag");
      return typeof etag === "string" && etag !== "" ? etag : undefined;
    };
    const shouldRetry = (failure: unknown) => {
      // A storage's 404 NoSuchUpload names the upload, not the file.
      if (isUploadSessionGone(failure)) {
        logUploadError(`[Session gone] The upload no longer exists for chunk ${index} — not retrying`);
        return false;
      }
      if (isSourceMissingError(failure)) {
        logUploadError(`[Fatal] Source missing for chunk ${index} — not retrying`);
        return false;
      }
      if (isUrlExpiredError(failure)) {
        logUpload(`[URL Expired] Presigned URL expired for chunk ${index} — will re-fetch`);
        return false;
      }
      return true;
    };
    try {
      return await withRetry(
        async () => {
          this.stopCheck(runNumber);
          const answer = await send(url);
          const etag = etagOf(answer);
          if (etag === undefined) {
            logUploadError(`Chunk upload returned no etag for chunk ${index}`, answer);
            throw new Error(`No etag in chunk upload response (chunk ${index})`);
          }
          return { etag };
        },
        { ...this.retryConfig, shouldRetry, shouldAbort: () => this.isStopped() || batchFailed() },
      );
    } catch (failure) {
      if (!isUrlExpiredError(failure)) throw failure;
      this.stopCheck(runNumber);
      logUpload(`[URL Refresh] Re-fetching presigned URL for chunk ${index}...`);
      const fresh = (await this.getBatchChunkUrls(this.uploadId ?? "", [index])).get(index);
      if (fresh === undefined) throw failure;
      const etag = etagOf(await send(fresh));
      if (etag === undefined) throw failure;
      return { etag };
    }
  }
}
