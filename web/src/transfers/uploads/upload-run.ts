import type { Invoke } from "../../shell";
import type { UploadItem, UploadPatch } from "../types";
import { chooseChunkSize, totalChunksFor } from "./chunk-plan";
import { getContentType } from "./content-types";
import { errorText } from "../../lib/failure-text";
import { fieldOf } from "../../api/http-json";
import {
  completionVerdict,
  isoTime,
  judgedThroughHandle,
  readFileCheck,
  fileModifiedText,
  recordedVersion,
  resumeVerdict,
  unreadableAtPath,
  unrecorded,
  versionOf,
  type FileCheck,
  type FileVersion,
} from "./file-version";
import { logUpload, logUploadError } from "./upload-log";
import type { StallMonitor } from "./stall-monitor";
import { countConfirmedBytes } from "./upload-progress";

const validIndexes = (indexes: unknown[] | undefined): number[] =>
  (indexes ?? []).filter((index): index is number => Number.isInteger(index) && (index as number) >= 0);

// How a run ends other than by completing, as the driver tells them apart;
// the messages are the texts the user sees.

export const uploadCancelledText = "Upload cancelled";
export const completionUnconfirmedText =
  "Upload not confirmed: the platform may already have this video. Check the project before sending the file again.";

// The run's own ends, told by their type: their words are for the user, and a
// path or a host's reason inside them decides nothing.
export abstract class OwnRunEnd extends Error {
  // Whether a later run could do better by itself.
  abstract readonly restartable: boolean;
}

// Paused, cancelled, or overtaken by a later run of the same service.
export class RunStopped extends OwnRunEnd {
  readonly restartable = false;
  constructor() {
    super(uploadCancelledText);
    this.name = "RunStopped";
  }
}

// A completion went for an upload the run cannot go on with: the platform may
// hold its video, so no new upload starts by itself.
export class CompletionUnconfirmed extends OwnRunEnd {
  readonly restartable = false;
  constructor() {
    super(completionUnconfirmedText);
    this.name = "CompletionUnconfirmed";
  }
}

// The file is not as its upload needs it (gone, unreadable, another size), for
// the host's `reason`: the user must see to it.
export class FileValidationFailed extends OwnRunEnd {
  readonly restartable = false;
  constructor(readonly reason: string) {
    super(`File validation failed: ${reason}`);
    this.name = "FileValidationFailed";
  }
}

// The file was rewritten while its chunks were sent: its upload was given up,
// and a later run starts afresh with the file as it is then.
export class FileModified extends OwnRunEnd {
  readonly restartable = true;
  constructor() {
    super(fileModifiedText);
    this.name = "FileModified";
  }
}

// The multipart upload the item held when the run began, with the chunks the
// item says the platform holds of it.
export interface HeldUpload {
  readonly uploadId: string;
  readonly chunks: ReadonlySet<number>;
}

// A completion this run is sending: `marked` when the run set the mark,
// `went` once a completion request of it was under way.
interface Completion {
  readonly uploadId: string;
  readonly marked: boolean;
  readonly went: boolean;
}

// Why a run stopped before its end.
export type StopReason = "paused" | "cancelled" | "overtaken";

export type RunOutcome = { readonly completed: true } | { readonly completed: false; readonly failure: unknown };

// Where a run is, and what it has there. It checks the file, opens its
// multipart upload (a new one, or the held one on a resume), sends the chunks
// and completes; any step may end it instead. A run that gives up its upload
// (the file changed under it, the upload is gone) holds none until it ends.
// Only the run itself adds to the chunks: to everyone else they are read-only.
type Phase<Chunks extends ReadonlySet<number>> =
  | { readonly name: "checking the file"; readonly held: HeldUpload | undefined }
  | {
      readonly name: "opening the upload";
      readonly held: HeldUpload | undefined;
      readonly handleId: string | null;
    }
  | {
      readonly name: "sending chunks";
      readonly uploadId: string;
      // In the order the platform confirmed them.
      readonly chunks: Chunks;
      readonly handleId: string | null;
      // Every chunk of the upload is read in this run through its handle,
      // which keeps reading the file it opened even when the path no longer
      // leads to it.
      readonly allThroughHandle: boolean;
      readonly isB2: boolean;
    }
  | {
      readonly name: "completing";
      readonly uploadId: string;
      readonly chunks: Chunks;
      readonly handleId: string | null;
      // Undefined once a mark the run set is taken back.
      readonly completion: Completion | undefined;
    }
  | { readonly name: "given up"; readonly handleId: string | null }
  | { readonly name: "ended"; readonly outcome: RunOutcome };

export type RunPhase = Phase<ReadonlySet<number>>;
type OwnPhase = Phase<Set<number>>;

type PhaseName = OwnPhase["name"];
type PhaseOf<N extends PhaseName> = Extract<OwnPhase, { name: N }>;

const noChunks: ReadonlySet<number> = new Set();

// Everything one run of one upload knows, built from a copy of the item it
// was handed (a save may still hold that one) and reported only as patches.
// Its state is its phase, changed only by the methods below, each named
// after what happened.
export class UploadRun {
  readonly item: Readonly<UploadItem>;
  readonly startedAt = Date.now();
  readonly chunkSize: number;
  readonly contentType: string;
  readonly totalChunks: number;
  private current: OwnPhase;
  private fileVersion: FileVersion;
  // The upload whose completion an earlier run sent, as the item carried it.
  private earlierMark: string | undefined;
  // Told of every chunk PUT from the chunk phase's start to the run's clean-up.
  private monitor: StallMonitor | null = null;

  constructor(
    item: UploadItem,
    readonly invoke: Invoke,
    readonly number: number,
    // Where `abort_upload` discards an upload the run gives up.
    private readonly platform: { apiUrl: string; sessionToken: string },
    // Aborted, with a `StopReason`, when the run is stopped from outside.
    private readonly stop: AbortSignal,
    private readonly report: (id: string, patch: UploadPatch) => void,
  ) {
    this.item = { ...item };
    this.chunkSize = chooseChunkSize(item.fileSize);
    this.contentType = getContentType(item.fileName);
    this.totalChunks = totalChunksFor(item.fileSize, this.chunkSize);
    this.fileVersion = recordedVersion(item);
    this.earlierMark = item.completionSentFor;
    // Until the run adopts the held upload, the item's confirmed chunks are
    // what the platform holds: a run stopped before then must not report 0.
    const held = item.uploadId
      ? { uploadId: item.uploadId, chunks: new Set(validIndexes(item.completedChunks)) }
      : undefined;
    this.current = { name: "checking the file", held };
  }

  get phase(): RunPhase {
    return this.current;
  }

  get transferId(): string {
    return this.item.id;
  }

  get version(): FileVersion {
    return this.fileVersion;
  }

  get stopReason(): StopReason | undefined {
    return this.stop.aborted ? (this.stop.reason as StopReason) : undefined;
  }

  get isStopped(): boolean {
    return this.stop.aborted;
  }

  // Fails with the stop once the run is stopped.
  stopCheck(): void {
    if (this.stop.aborted) throw new RunStopped();
  }

  // The multipart upload the item held, while the run has not given it up.
  get heldUploadId(): string | undefined {
    const phase = this.current;
    return phase.name === "checking the file" || phase.name === "opening the upload" ? phase.held?.uploadId : undefined;
  }

  // The multipart upload the run goes on with, once adopted.
  get uploadId(): string | null {
    const phase = this.current;
    return phase.name === "sending chunks" || phase.name === "completing" ? phase.uploadId : null;
  }

  get handleId(): string | null {
    const phase = this.current;
    return phase.name === "checking the file" || phase.name === "ended" ? null : phase.handleId;
  }

  // Chunks the platform holds, in the order they were confirmed.
  get completedChunks(): ReadonlySet<number> {
    const phase = this.current;
    switch (phase.name) {
      case "checking the file":
      case "opening the upload":
        return phase.held?.chunks ?? noChunks;
      case "sending chunks":
      case "completing":
        return phase.chunks;
      default:
        return noChunks;
    }
  }

  get allThroughHandle(): boolean {
    return this.current.name === "sending chunks" && this.current.allThroughHandle;
  }

  get isB2(): boolean {
    return this.current.name === "sending chunks" && this.current.isB2;
  }

  get confirmedBytes(): number {
    return countConfirmedBytes(this.completedChunks, this.chunkSize, this.item.fileSize);
  }

  patch(fields: UploadPatch): void {
    this.report(this.item.id, { ...fields, completedChunks: [...this.completedChunks] });
  }

  private expect<N extends PhaseName>(...names: N[]): PhaseOf<N> {
    const phase = this.current;
    if (!(names as PhaseName[]).includes(phase.name)) {
      throw new Error(`Upload run: ${names.join(" or ")} expected, the run is ${phase.name}`);
    }
    return phase as PhaseOf<N>;
  }

  recordVersion(version: FileVersion | undefined): void {
    this.fileVersion = version ?? unrecorded;
  }

  // The held upload is given up (modified file, upload gone): its chunks with
  // it; the run goes on to a new one.
  heldUploadGivenUp(): void {
    const phase = this.expect("checking the file", "opening the upload");
    this.current = { ...phase, held: undefined };
  }

  // The file was opened through `handleId`, or could not be (null): the
  // chunks are then read by path.
  fileOpened(handleId: string | null): void {
    const { held } = this.expect("checking the file");
    this.current = { name: "opening the upload", held, handleId };
  }

  // The platform answered which chunks of the held upload it holds.
  heldUploadAdopted(indexes: number[]): void {
    const { held, handleId } = this.expect("opening the upload");
    if (held === undefined) throw new Error("Upload run: no held upload to adopt");
    this.adopt(held.uploadId, new Set(indexes), handleId);
  }

  newUploadStarted(uploadId: string): void {
    const { handleId } = this.expect("opening the upload");
    this.adopt(uploadId, new Set(), handleId);
  }

  // A mark for another upload than the adopted one is stale.
  private adopt(uploadId: string, chunks: Set<number>, handleId: string | null): void {
    if (this.earlierMark !== uploadId) this.earlierMark = undefined;
    const allThroughHandle = handleId !== null && chunks.size === 0;
    this.current = { name: "sending chunks", uploadId, chunks, handleId, allThroughHandle, isB2: false };
  }

  chunkConfirmed(index: number): void {
    this.expect("sending chunks").chunks.add(index);
  }

  storageFoundB2(): void {
    this.current = { ...this.expect("sending chunks"), isB2: true };
  }

  watchedBy(monitor: StallMonitor): void {
    this.monitor = monitor;
  }

  get stallMonitor(): StallMonitor | null {
    return this.monitor;
  }

  stopWatching(): void {
    this.monitor?.stop();
    this.monitor = null;
  }

  // The run's upload is given up: the file changed under it, the platform
  // lost it, or the run ends without it. It holds no upload from here on.
  uploadGivenUp(): void {
    const phase = this.expect("checking the file", "opening the upload", "sending chunks", "completing", "given up");
    this.current = { name: "given up", handleId: phase.name === "checking the file" ? null : phase.handleId };
  }

  // The upload whose completion was sent, as far as this run knows.
  get completionSentFor(): string | undefined {
    const phase = this.current;
    return (phase.name === "completing" ? phase.completion?.uploadId : undefined) ?? this.earlierMark;
  }

  // A completion was sent for the upload the run holds: the platform may have
  // made its video, so it is never given up for a new one by itself.
  get holdsSentCompletion(): boolean {
    const uploadId = this.uploadId ?? this.heldUploadId;
    return uploadId !== undefined && this.completionSentFor === uploadId;
  }

  // Enters the completing phase, after the run's last stop check; answers
  // whether the completion needs a new mark.
  startCompleting(): boolean {
    const { uploadId, chunks, handleId } = this.expect("sending chunks");
    const marked = this.completionSentFor !== uploadId;
    this.current = { name: "completing", uploadId, chunks, handleId, completion: { uploadId, marked, went: false } };
    return marked;
  }

  completionGoes(): void {
    const phase = this.expect("completing");
    if (phase.completion) this.current = { ...phase, completion: { ...phase.completion, went: true } };
  }

  // The mark this run set when no completion went after all (stopped while
  // the mark was being saved): it is taken back.
  takeBackUnsentMark(): boolean {
    const phase = this.current;
    if (phase.name !== "completing" || !phase.completion?.marked || phase.completion.went) return false;
    this.current = { ...phase, completion: undefined };
    return true;
  }

  ended(outcome: RunOutcome): void {
    this.current = { name: "ended", outcome };
  }

  // ---- the file: what the host says of it, and what that means for the run -------------------------------------------------------------

  // With `handleId`, the host answers for the file the handle holds.
  private async validate(handleId?: string): Promise<FileCheck> {
    return readFileCheck(
      await this.invoke("validate_file_for_upload", {
        filePath: this.item.filePath,
        expectedSize: this.item.fileSize,
        ...(handleId === undefined ? {} : { handleId }),
      }),
    );
  }

  // A check the command cannot answer is skipped, as its log line says.
  private async validateOrSkip(skipped: string, handleId?: string): Promise<FileCheck | undefined> {
    try {
      return await this.validate(handleId);
    } catch (failure) {
      logUpload(skipped, errorText(failure));
      return undefined;
    }
  }

  // An upload whose completion was sent is never given up for a new one by itself.
  keepSentCompletion(): void {
    if (!this.holdsSentCompletion) return;
    logUploadError(
      `[Complete] A completion was sent for ${String(this.uploadId ?? this.heldUploadId)}; not starting a new upload`,
    );
    throw new CompletionUnconfirmed();
  }

  async checkResumedFile(): Promise<FileCheck | undefined> {
    const check = await this.validateOrSkip("File validation skipped (command may not be available yet):");
    const verdict = resumeVerdict(this.version, check);
    if (verdict === "resume") return check;
    if (verdict === "invalid") {
      this.keepSentCompletion();
      throw new FileValidationFailed(String(check?.reason));
    }
    // A run stopped meanwhile discards nothing.
    this.stopCheck();
    this.keepSentCompletion();
    logUpload(
      !this.version.recorded
        ? "[mtime] No modification time recorded for the held upload. Aborting old session."
        : `[mtime] File modified since upload started (was ${isoTime(this.version.mtime)}, ` +
            `now ${isoTime(check?.mtime)}). Aborting old session.`,
    );
    await this.abortStaleUpload(this.heldUploadId);
    this.heldUploadGivenUp();
    this.recordVersion(unrecorded);
    logUpload("[mtime] Old session aborted, starting fresh upload");
    return check;
  }

  private async abortStaleUpload(uploadId: string | undefined): Promise<void> {
    await this.abortUpload(uploadId, "[mtime] Failed to abort stale session:");
  }

  // Discards `uploadId` on the platform; a failure is only logged, after `failed`.
  async abortUpload(uploadId: string | undefined, failed: string): Promise<void> {
    try {
      // Without an id the call still goes; the host refuses it and the refusal is logged.
      await this.invoke("abort_upload", { uploadId: uploadId as string, ...this.platform });
    } catch (failure) {
      logUploadError(failed, errorText(failure));
    }
  }

  // Rewritten in place, or replaced while its chunks were read by path, the
  // file would complete as a mix of versions. Its upload is then given up; a
  // file of another size fails as on a resume, one of the same size restarts
  // afresh, within the runs' restart limit.
  async checkFileBeforeCompleting(): Promise<void> {
    let check = await this.validateOrSkip("File check before completing skipped:");
    if (check === undefined) return;
    if (judgedThroughHandle(this.allThroughHandle, check)) {
      logUpload("File moved away from its path; every chunk was read through this run's handle, checking it");
      check = await this.validateOrSkip("File check through the handle skipped:", this.handleId ?? "");
      if (check === undefined) return;
    }
    const verdict = completionVerdict(this.version, this.item.fileSize, check);
    if (verdict === "complete") return;
    this.keepSentCompletion();
    logUpload(
      `[mtime] File changed during upload (was ${this.item.fileSize} bytes, ${isoTime(this.version.mtime)}; ` +
        `now ${String(check.size)} bytes, ${isoTime(check.mtime)}). Aborting its upload.`,
    );
    await this.abortStaleUpload(this.uploadId ?? undefined);
    this.uploadGivenUp();
    this.recordVersion(unrecorded);
    this.patch({ fileMtimeMs: undefined, fileMtimeRecorded: undefined });
    throw verdict === "size changed" ? new FileValidationFailed(String(check.reason)) : new FileModified();
  }

  // Answers what the host said of the file, when it could say anything.
  async recordModificationTime(): Promise<FileCheck | undefined> {
    const earlier = this.version.recorded;
    this.recordVersion(unrecorded);
    let check: FileCheck | undefined;
    try {
      check = await this.validate();
      const version = versionOf(check);
      if (version) {
        this.recordVersion(version);
        this.patch({ fileMtimeMs: version.mtime, fileMtimeRecorded: true });
        logUpload(`[mtime] Tracked file mtime: ${isoTime(version.mtime)}`);
        return check;
      }
    } catch {
      // Recording the time is best effort; the upload goes on without it.
    }
    if (earlier) this.patch({ fileMtimeMs: undefined, fileMtimeRecorded: undefined });
    return check;
  }

  // Opens the handle the chunks are read through; without one they are read
  // by path, and a file that the host, as `check` tells, could not find or
  // read there gets no new upload, which would only stay open on the platform.
  async openHandle(check: FileCheck | undefined): Promise<void> {
    const handleId = await this.handleOfFile();
    this.fileOpened(handleId);
    if (handleId === null && check !== undefined && unreadableAtPath(check)) {
      logUploadError(
        `No handle, and the file cannot be read at its path; not starting an upload for ${this.item.fileName}`,
      );
      throw new FileValidationFailed(String(check.reason));
    }
  }

  private async handleOfFile(): Promise<string | null> {
    try {
      const answer = await this.invoke("open_upload_file", { filePath: this.item.filePath });
      const handleId = fieldOf(answer, "handleId");
      if (typeof handleId !== "string" || handleId === "") throw new Error("No handleId in open_upload_file answer");
      logUpload(`Opened file handle: ${handleId}, size=${String(fieldOf(answer, "fileSize"))}`);
      return handleId;
    } catch (failure) {
      logUpload("open_upload_file not available, using per-chunk open:", errorText(failure));
      return null;
    }
  }
}
