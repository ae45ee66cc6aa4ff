import type { Invoke } from "../../lib/ports";
import type { UploadItem, UploadPatch } from "../types";
import { chooseChunkSize, totalChunksFor } from "./chunk-plan";
import { getContentType } from "./content-types";
import { recordedVersion, unrecorded, type FileVersion } from "./file-version";
import type { StallMonitor } from "./stall-monitor";
import { countConfirmedBytes } from "./upload-progress";

// Where a run is: it checks the file, then opens its multipart upload (a new
// one, or the held one on a resume), sends the chunks, and completes; any
// step may end it instead.
export type RunPhase = "checking the file" | "opening the upload" | "sending chunks" | "completing" | "ended";

const validIndexes = (indexes: unknown[] | undefined): number[] =>
  (indexes ?? []).filter((index): index is number => Number.isInteger(index) && (index as number) >= 0);

// A completion this run is sending: `marked` when the run set the mark,
// `went` once a completion request of it was under way.
interface Completion {
  uploadId: string;
  marked: boolean;
  went: boolean;
}

// Everything one run of one upload knows, built from a copy of the item it
// was handed (a save may still hold that one) and reported only as patches.
export class UploadRun {
  readonly item: Readonly<UploadItem>;
  readonly startedAt = Date.now();
  readonly chunkSize: number;
  readonly contentType: string;
  readonly totalChunks: number;
  handleId: string | null = null;
  // The multipart upload the item held when the run began, until the run
  // discards it (modified file, upload gone).
  heldUploadId: string | undefined;
  // The multipart upload the run goes on with, once adopted.
  uploadId: string | null = null;
  // Chunks the platform holds, in the order they were confirmed.
  completedChunks: Set<number>;
  version: FileVersion;
  // Every chunk of the upload is read in this run through its handle, which
  // keeps reading the file it opened even when the path no longer leads to it.
  allThroughHandle = false;
  isB2 = false;
  // Told of every chunk PUT from the chunk phase's start to the run's clean-up.
  monitor: StallMonitor | null = null;
  private current: RunPhase = "checking the file";
  // The upload whose completion an earlier run sent, as the item carried it.
  private earlierMark: string | undefined;
  // Only the completing phase sends a completion, so only it holds one.
  private completion: Completion | undefined;

  constructor(
    item: UploadItem,
    readonly invoke: Invoke,
    readonly number: number,
    private readonly report: (id: string, patch: UploadPatch) => void,
  ) {
    this.item = { ...item };
    this.chunkSize = chooseChunkSize(item.fileSize);
    this.contentType = getContentType(item.fileName);
    this.totalChunks = totalChunksFor(item.fileSize, this.chunkSize);
    this.heldUploadId = item.uploadId || undefined;
    this.version = recordedVersion(item);
    this.earlierMark = item.completionSentFor;
    // Until the run adopts the held upload, the item's confirmed chunks are
    // what the platform holds: a run stopped before then must not report 0.
    this.completedChunks = new Set(this.heldUploadId ? validIndexes(item.completedChunks) : []);
  }

  get phase(): RunPhase {
    return this.current;
  }

  get transferId(): string {
    return this.item.id;
  }

  get confirmedBytes(): number {
    return countConfirmedBytes(this.completedChunks, this.chunkSize, this.item.fileSize);
  }

  patch(fields: UploadPatch): void {
    this.report(this.item.id, { ...fields, completedChunks: [...this.completedChunks] });
  }

  openingUpload(): void {
    this.current = "opening the upload";
  }

  // The run goes on with `uploadId`; a mark for another upload is stale.
  adopt(uploadId: string): void {
    this.uploadId = uploadId;
    if (this.earlierMark !== uploadId) this.earlierMark = undefined;
    this.current = "sending chunks";
  }

  ended(): void {
    this.current = "ended";
  }

  // The held upload is given up: its chunks with it.
  forgetHeldUpload(): void {
    this.heldUploadId = undefined;
    this.completedChunks.clear();
  }

  // The upload whose completion was sent, as far as this run knows.
  get completionSentFor(): string | undefined {
    return this.completion?.uploadId ?? this.earlierMark;
  }

  // A completion was sent for the upload the run holds: the platform may have
  // made its video, so it is never given up for a new one by itself.
  get holdsSentCompletion(): boolean {
    const uploadId = this.uploadId ?? this.heldUploadId;
    return uploadId !== undefined && this.completionSentFor === uploadId;
  }

  // Enters the completing phase, after the run's last stop check; answers
  // whether the completion needs a new mark.
  startCompleting(uploadId: string): boolean {
    const marked = this.completionSentFor !== uploadId;
    this.completion = { uploadId, marked, went: false };
    this.current = "completing";
    return marked;
  }

  completionGoes(): void {
    if (this.completion) this.completion.went = true;
  }

  // The mark this run set when no completion went after all (stopped while
  // the mark was being saved): it is taken back.
  takeBackUnsentMark(): boolean {
    if (!this.completion?.marked || this.completion.went) return false;
    this.completion = undefined;
    return true;
  }

  recordVersion(version: FileVersion | undefined): void {
    this.version = version ?? unrecorded;
  }
}
