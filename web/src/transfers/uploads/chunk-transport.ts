import { errorText } from "../../lib/failure-text";
import { fieldOf } from "../../api/http-json";
import { BoundedTasks } from "../shared/bounded-tasks";
import { withRetry, type RetryOptions } from "../shared/retry";
import { chooseChunkConcurrency, chunkLength, chunkUrlBatchSize } from "./chunk-plan";
import { noProgressText, StallMonitor, stalledText } from "./stall-monitor";
import { isB2Url } from "./storage-hosts";
import type { ChunkUrlMap } from "./upload-api";
import { isSourceMissingError, isUploadSessionGone, isUrlExpiredError } from "./upload-classifiers";
import { logUpload, logUploadError } from "./upload-log";
import { computeUploadProgress } from "./upload-progress";
import type { UploadRun } from "./upload-run";

// What the chunk phase needs of its service.
export interface ChunkTransportHost {
  retryConfig: RetryOptions;
  // Aborts the service's API requests in flight.
  abortRequests(): void;
  getBatchChunkUrls(uploadId: string, chunkIndexes: number[]): Promise<ChunkUrlMap>;
  completeChunk(uploadId: string | null, chunkIndex: number, etag: string): Promise<void>;
}

interface PhaseProgress {
  confirmedBytes: number;
  // Bytes of the chunks this run confirmed.
  runBytes: number;
  previousSpeed: number;
}

const etagOf = (answer: unknown): string | undefined => {
  const etag = fieldOf(answer, "etag");
  return typeof etag === "string" && etag !== "" ? etag : undefined;
};

// The chunk phase of a run: every chunk the platform does not hold yet, in
// windows of presigned URLs, a few at a time through the native chunk
// commands, each reported to the API once stored.
export class ChunkTransport {
  constructor(private readonly host: ChunkTransportHost) {}

  async sendChunks(run: UploadRun): Promise<void> {
    const { fileSize } = run.item;
    const held = run.completedChunks.size;
    const progress: PhaseProgress = {
      confirmedBytes: held > 0 ? run.confirmedBytes : 0,
      runBytes: 0,
      previousSpeed: 0,
    };
    if (held > 0) {
      logUpload(`[Resume] Skipping ${held} already-completed chunks, ${run.totalChunks - held} remaining`);
    }
    run.patch({
      chunksCompleted: held,
      progress: fileSize > 0 ? Math.round((progress.confirmedBytes / fileSize) * 100) : 0,
      uploadedBytes: progress.confirmedBytes,
      speed: 0,
      eta: 0,
      lastUpdated: Date.now(),
    });
    const monitor = new StallMonitor({
      noProgress: (now) => {
        run.patch({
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
    run.watchedBy(monitor);
    monitor.start();
    for (let start = 0; start < run.totalChunks; start += chunkUrlBatchSize) {
      run.stopCheck();
      const indexes: number[] = [];
      for (let i = start; i < Math.min(start + chunkUrlBatchSize, run.totalChunks); i++) {
        if (!run.completedChunks.has(i)) indexes.push(i);
      }
      if (indexes.length > 0) await this.sendWindow(run, indexes, progress);
    }
  }

  private async sendWindow(run: UploadRun, indexes: number[], progress: PhaseProgress): Promise<void> {
    logUpload(`[2/4] Getting URLs for chunks ${indexes[0]}-${indexes[indexes.length - 1]} (${indexes.length} chunks)`);
    const urls = await this.host.getBatchChunkUrls(run.uploadId ?? "", indexes);
    logUpload(`[2/4] Got ${urls.size} presigned URLs`);
    if (!run.isB2 && urls.size > 0) {
      const lowest = Math.min(...urls.keys());
      if (isB2Url(urls.get(lowest) ?? "")) {
        run.storageFoundB2();
        logUpload("[B2] Detected Backblaze B2 endpoint — using B2-optimized settings");
      }
    }
    const concurrency = chooseChunkConcurrency(run.chunkSize, run.isB2);
    logUpload(
      `[3/4] Uploading batch of ${indexes.length} chunks (concurrency: ${concurrency}${run.isB2 ? ", B2 mode" : ""})`,
    );
    await this.uploadBatch(run, indexes, urls, concurrency, (index) => {
      this.chunkConfirmed(run, progress, index);
    });
  }

  private chunkConfirmed(run: UploadRun, progress: PhaseProgress, index: number): void {
    run.stopCheck();
    const length = chunkLength(index, run.chunkSize, run.item.fileSize);
    progress.confirmedBytes += length;
    progress.runBytes += length;
    const now = Date.now();
    const result = computeUploadProgress({
      confirmedBytes: progress.confirmedBytes,
      sessionBytes: progress.runBytes,
      fileSize: run.item.fileSize,
      sessionStartedAt: run.startedAt,
      now,
      previousSpeed: progress.previousSpeed,
    });
    progress.previousSpeed = result.speed;
    run.stallMonitor?.progressed();
    run.patch({ chunksCompleted: run.completedChunks.size, ...result, lastUpdated: now, error: undefined });
  }

  // Aborts the run's API requests and its native chunk requests; the failures
  // they cause end the run "pending" with a restart time.
  private restartStalledRun(run: UploadRun): void {
    run.patch({ error: stalledText, speed: 0, eta: 0 });
    this.host.abortRequests();
    run.invoke("pause_upload", { transferId: run.transferId }).catch(() => undefined);
  }

  async uploadBatch(
    run: UploadRun,
    indexes: number[],
    urls: ChunkUrlMap,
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
      await run.invoke("pause_upload", { transferId: run.transferId }).catch(() => undefined);
    };
    const chunkTask = async (index: number, url: string) => {
      const { etag } = await this.uploadChunk(run, index, url, batchFailed);
      logUpload(`Chunk ${index} uploaded — etag: ${etag.slice(0, 16)}...`);
      await this.host.completeChunk(run.uploadId, index, etag);
      run.chunkConfirmed(index);
      onChunkDone(index);
    };
    for (const index of indexes) {
      if (run.isStopped || batchFailed()) break;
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

  // `batchFailed` is true once the batch has failed for good: the other chunks
  // then stop instead of retrying the "Upload paused" that the batch's pause
  // gave them.
  async uploadChunk(
    run: UploadRun,
    index: number,
    url: string,
    batchFailed: () => boolean = () => false,
  ): Promise<{ etag: string }> {
    const offset = index * run.chunkSize;
    const length = Math.min(run.chunkSize, run.item.fileSize - offset);
    const common = { offset, length, contentType: run.contentType, transferId: run.transferId };
    const send = async (uploadUrl: string) => {
      const monitor = run.stallMonitor;
      monitor?.putStarted();
      try {
        return await (run.handleId !== null
          ? run.invoke("upload_chunk_from_handle", { handleId: run.handleId, uploadUrl, ...common })
          : run.invoke("upload_chunk_to_url", { filePath: run.item.filePath, uploadUrl, ...common }));
      } finally {
        monitor?.putEnded();
      }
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
          run.stopCheck();
          const answer = await send(url);
          const etag = etagOf(answer);
          if (etag === undefined) {
            logUploadError(`Chunk upload returned no etag for chunk ${index}`, answer);
            throw new Error(`No etag in chunk upload response (chunk ${index})`);
          }
          return { etag };
        },
        { ...this.host.retryConfig, shouldRetry, shouldAbort: () => run.isStopped || batchFailed() },
      );
    } catch (failure) {
      if (!isUrlExpiredError(failure)) throw failure;
      run.stopCheck();
      logUpload(`[URL Refresh] Re-fetching presigned URL for chunk ${index}...`);
      const fresh = (await this.host.getBatchChunkUrls(run.uploadId ?? "", [index])).get(index);
      if (fresh === undefined) throw failure;
      const etag = etagOf(await send(fresh));
      if (etag === undefined) throw failure;
      return { etag };
    }
  }
}
