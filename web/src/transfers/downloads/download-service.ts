import { CancellableRequests } from "../shared/cancellable-requests";
import { showErrorToast } from "../../lib/toast";
import type { DownloadJob, DownloadPatch } from "../types";
import {
  downloadBackoffDelay,
  isDownloadNetworkError,
  isRefreshableUrlError,
  isServerBusyError,
  maxDownloadAttempts,
} from "./download-classifiers";
import { downloadOptionsOf, downloadsUrl, pickDownloadOption } from "./download-links";
import { errorText } from "../../lib/failure-text";
import { fieldOf, readJsonAnswer, strictJson, textField } from "../../api/http-json";
import type { Fetch } from "../../lib/ports";
import type { CommandArgs, Invoke } from "../../shell";
import { taggedLog } from "../../lib/log";
import {
  driverRetryConfig,
  maxAutoRestarts,
  restartDelay,
  sleep,
  sleepSliceMs,
  withRetry,
  type RetryOptions,
} from "../shared/retry";

export const downloadPausedText = "Download paused";
export const maxLinkRefreshes = 3;
export const refreshWaitMs = 1000;
export const headTimeoutMs = 10000;

const MiB = 1024 * 1024;
const megabytes = (bytes: number): string => (bytes / MiB).toFixed(2);
const { log: logDownload, error: logDownloadError } = taggedLog("[DownloadService]", "#3b82f6");

export type DownloadUpdate = (videoId: string, patch: DownloadPatch) => void;

export interface DownloadResult {
  finalSize: number;
  expectedSize: number;
}

export interface DownloadServiceDeps {
  fetch?: Fetch;
}

const numberOr0 = (value: unknown): number => (typeof value === "number" && value > 0 ? value : 0);

const byteCount = (text: string | undefined): number => {
  const count = text !== undefined && /^\d+$/.test(text) ? Number(text) : 0;
  return Number.isSafeInteger(count) ? count : 0;
};

// The video's size an answer to "Range: bytes=0-0" declares, 0 when it
// declares none: the total of a 206's Content-Range, the Content-Length of a
// 200 (a store that ignores ranges). An error answer's length is that of its
// error page.
function declaredSize(response: Response): number {
  if (response.status === 206) return byteCount(/\/(\d+)$/.exec(response.headers.get("content-range") ?? "")?.[1]);
  if (response.status === 200) return byteCount(response.headers.get("content-length")?.trim());
  return 0;
}

export class DownloadService {
  isCancelled = false;
  retryConfig: RetryOptions;
  private readonly requests: CancellableRequests;

  constructor(
    public apiUrl: string,
    public sessionToken: string,
    public onUpdate: DownloadUpdate,
    deps: DownloadServiceDeps = {},
  ) {
    this.requests = new CancellableRequests(
      deps.fetch ?? ((input, init) => fetch(input, init)),
      () => this.isCancelled,
      () => new Error(downloadPausedText),
    );
    this.retryConfig = driverRetryConfig(() => this.isCancelled);
  }

  private cancelledNow(): boolean {
    return this.isCancelled;
  }

  // The API requests in flight.
  get abortControllers(): ReadonlySet<AbortController> {
    return this.requests.controllers;
  }

  cancel(): void {
    this.isCancelled = true;
    this.requests.abortAll();
  }

  async fetchWithCancellation(url: string, options: RequestInit = {}): Promise<Response> {
    return this.requests.send(url, options, (response) => Promise.resolve(response));
  }

  async waitWhileActive(ms: number): Promise<boolean> {
    const deadline = Date.now() + ms;
    for (let left = ms; left > 0 && !this.cancelledNow(); left = deadline - Date.now()) {
      await sleep(Math.min(sleepSliceMs, left));
    }
    return !this.cancelledNow();
  }

  async fetchDownloadUrl(videoId: string): Promise<{ url: string; sizeBytes: number }> {
    return withRetry(async () => {
      const url = downloadsUrl(this.apiUrl, videoId);
      logDownload(`GET ${url}`);
      const init = { method: "GET", headers: { Authorization: `Bearer ${this.sessionToken}` } };
      const answer = await this.requests.send(url, init, readJsonAnswer);
      const json = strictJson(answer);
      logDownload(`Downloads response: ${answer.status}`);
      if (!answer.ok) {
        logDownloadError(`Downloads URL failed: ${answer.status}`);
        throw new Error(
          textField(json, "error") ?? textField(json, "message") ?? `Failed to get download URL (${answer.status})`,
        );
      }
      const options = downloadOptionsOf(json);
      if (!options || options.length === 0) {
        logDownloadError("No download options in response");
        throw new Error("No download options available");
      }
      const chosen = pickDownloadOption(options);
      if (!chosen) {
        logDownloadError("No downloadable URL found in options");
        throw new Error("No downloadable URL available");
      }
      logDownload(
        `Selected download: type=${String(chosen.type)}, format=${String(chosen.format)}, ` +
          `size=${String(chosen.sizeFormatted)}`,
      );
      return { url: String(chosen.downloadUrl), sizeBytes: numberOr0(chosen.sizeBytes) };
    }, this.retryConfig);
  }

  // A presigned link is signed for one method and stores refuse any other (a
  // HEAD of a GET link is answered 403), so the size is asked with a GET of
  // the first byte; the body, perhaps the whole video from a store that
  // ignores the range, is not read.
  async headCheckSize(link: string): Promise<number> {
    const controller = new AbortController();
    const timer = setTimeout(() => {
      controller.abort();
    }, headTimeoutMs);
    try {
      const init = { method: "GET", headers: { Range: "bytes=0-0" }, signal: controller.signal };
      const size = await this.requests.send(link, init, (response) => {
        clearTimeout(timer);
        response.body?.cancel().catch(() => undefined);
        return Promise.resolve(declaredSize(response));
      });
      if (size === 0) return 0;
      logDownload(`[HEAD] Expected file size: ${megabytes(size)} MB`);
      return size;
    } catch {
      logDownload("[HEAD] Size check skipped (HEAD not supported on this URL)");
      return 0;
    } finally {
      clearTimeout(timer);
    }
  }

  private sendPaused(job: DownloadJob): void {
    this.onUpdate(job.id, { status: "paused", speed: 0, eta: 0, autoResume: false });
  }

  async startDownload(job: DownloadJob, invoke: Invoke, localPath: string): Promise<DownloadResult | undefined> {
    this.isCancelled = false;
    logDownload(`Starting download: ${job.fileName}`, {
      videoId: job.videoId,
      localPath,
      apiUrl: this.apiUrl,
      hasSessionToken: Boolean(this.sessionToken),
      expectedSize:
        numberOr0(job.expectedSizeBytes) > 0 ? `${megabytes(numberOr0(job.expectedSizeBytes))} MB` : "unknown",
    });
    for (let attempt = 0; attempt < maxDownloadAttempts;) {
      if (this.cancelledNow()) {
        this.sendPaused(job);
        return undefined;
      }
      try {
        return await this.runAttempt(job, invoke, localPath, attempt);
      } catch (failure) {
        const next = await this.judgeFailure(job, failure, attempt);
        if (next === undefined) return undefined;
        attempt = next;
      }
    }
    return undefined;
  }

  // One attempt; answers the result, or undefined when it ended paused.
  private async runAttempt(
    job: DownloadJob,
    invoke: Invoke,
    localPath: string,
    attempt: number,
  ): Promise<DownloadResult | undefined> {
    logDownload(`[1/3] Fetching download URL for video ${job.videoId} (attempt ${attempt + 1})...`);
    const { url, sizeBytes } = await this.fetchDownloadUrl(job.videoId);
    logDownload(`[1/3] Got download URL: ${url.slice(0, 60)}...`);
    let expected = numberOr0(job.expectedSizeBytes) || sizeBytes;
    if (expected === 0 && attempt === 0) expected = await this.headCheckSize(url);
    if (this.cancelledNow()) {
      this.sendPaused(job);
      return undefined;
    }
    const start: DownloadPatch = {
      status: "downloading",
      autoResume: true,
      retryAt: undefined,
      lastUpdated: Date.now(),
    };
    if (expected > 0) start.expectedSizeBytes = expected;
    this.onUpdate(job.id, start);
    logDownload("[2/3] Calling download_file_resumable...", {
      id: job.id,
      videoId: job.videoId,
      fileName: job.fileName,
      localPath,
      urlLength: url.length,
      expectedSize: expected,
    });
    await invoke("start_download_transfer", { videoId: job.videoId });
    if (this.cancelledNow()) {
      await invoke("pause_download", { videoId: job.videoId }).catch(() => undefined);
      this.sendPaused(job);
      return undefined;
    }
    const args: CommandArgs<"download_file_resumable"> = { url, localPath, videoId: job.videoId };
    if (typeof job.overwrite === "boolean") args.overwrite = job.overwrite;
    const result = await invoke("download_file_resumable", args);
    logDownload(`[2/3] Download invoke completed for ${job.fileName}`, result);
    if (fieldOf(result, "status") === "paused") {
      this.sendPaused(job);
      return undefined;
    }
    const finalSize = numberOr0(fieldOf(result, "finalSize"));
    const expectedSize = numberOr0(fieldOf(result, "expectedSize")) || expected;
    if (finalSize > 0 && expectedSize > 0 && finalSize !== expectedSize) {
      logDownloadError(`[3/3] Size mismatch: got ${finalSize} bytes, expected ${expectedSize} bytes`);
    } else {
      logDownload(`[3/3] Download verified: ${megabytes(finalSize)} MB`);
    }
    return { finalSize, expectedSize };
  }

  // Decides what follows a failed attempt: the next attempt index, or
  // undefined when the run has ended (its patch already sent).
  private async judgeFailure(job: DownloadJob, failure: unknown, attempt: number): Promise<number | undefined> {
    const text = errorText(failure);
    if (this.cancelledNow()) {
      this.sendPaused(job);
      return undefined;
    }
    const anotherRemains = attempt + 1 < maxDownloadAttempts;
    if (isRefreshableUrlError(failure) && attempt < maxLinkRefreshes) {
      const next = attempt + 1;
      logDownloadError(`URL/auth error on attempt ${next}, re-fetching URL...`, text);
      this.onUpdate(job.id, {
        status: "downloading",
        error: `Refreshing download link... (attempt ${next + 1})`,
        speed: 0,
        eta: 0,
        retryCount: next,
      });
      return this.waitThen(job, refreshWaitMs, next);
    }
    const busy = isServerBusyError(failure);
    const network = isDownloadNetworkError(failure);
    if ((busy || network) && anotherRemains) {
      const delay = downloadBackoffDelay(attempt);
      const seconds = Math.round(delay / 1000);
      const next = attempt + 1;
      const max = maxDownloadAttempts;
      const [logText, shown] = busy
        ? [`Server error on attempt ${next}/${max}`, "Server busy"]
        : [`Network error on attempt ${next}/${max}`, "Network error"];
      logDownloadError(`${logText} for ${job.fileName}, retrying in ${seconds}s...`, text);
      this.onUpdate(job.id, {
        status: "downloading",
        error: `${shown}, retrying in ${seconds}s (attempt ${next + 1}/${max})`,
        speed: 0,
        eta: 0,
        retryCount: next,
      });
      return this.waitThen(job, delay, next);
    }
    if (network) {
      this.endWithRestart(job, text, attempt);
      return undefined;
    }
    logDownloadError(`Download FAILED: ${job.fileName}`, text, failure instanceof Error ? failure.stack : undefined);
    this.onUpdate(job.id, {
      status: "failed",
      error: text,
      speed: 0,
      eta: 0,
      retryCount: attempt,
      autoResume: false,
      retryAt: undefined,
    });
    showErrorToast(`Download failed: ${text}`);
    return undefined;
  }

  // The next attempt index after the wait, or undefined when cancelled.
  private async waitThen(job: DownloadJob, ms: number, next: number): Promise<number | undefined> {
    if (await this.waitWhileActive(ms)) return next;
    this.sendPaused(job);
    return undefined;
  }

  private endWithRestart(job: DownloadJob, text: string, attempt: number): void {
    const restarts = (job.autoRestartCount ?? 0) + 1;
    logDownloadError(`Network error exhausted immediate retries for ${job.fileName}`, text);
    const common = { speed: 0, eta: 0, retryCount: attempt, autoRestartCount: restarts };
    if (restarts <= maxAutoRestarts) {
      this.onUpdate(job.id, {
        ...common,
        status: "pending",
        error: "Network issue — restarting automatically…",
        retryAt: Date.now() + restartDelay(restarts),
        autoResume: true,
      });
    } else {
      this.onUpdate(job.id, {
        ...common,
        status: "paused",
        error: "Network issue — tap to resume",
        retryAt: undefined,
        autoResume: false,
      });
    }
  }
}
