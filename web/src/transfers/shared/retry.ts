import { failureMatches, isTextualFailure, type TextPattern } from "../../lib/failure-text";

export interface RetryOptions {
  maxAttempts?: number;
  baseDelay?: number;
  maxDelay?: number;
  jitter?: number;
  shouldRetry?: (failure: unknown, attempt: number) => boolean;
  shouldAbort?: () => boolean;
}

// The options both transfer drivers keep as their `retryConfig`.
export function driverRetryConfig(shouldAbort: () => boolean): RetryOptions {
  return { maxAttempts: 5, baseDelay: 1000, maxDelay: 30000, jitter: 0.3, shouldAbort };
}

export const transferPausedText = "Transfer paused";
export const retryableStatusCodes: ReadonlySet<number> = new Set([408, 429, 500, 502, 503, 504]);
export const maxAutoRestarts = 5;
export const sleepSliceMs = 250;

const networkPattern: TextPattern = {
  words: [
    "network",
    "timeout",
    "fetch failed",
    "connection",
    "econnrefused",
    "econnreset",
    "dns",
    "tls",
    "http 5",
    "http 500",
    "http 502",
    "http 503",
    "http 504",
    "upload request failed",
    "rate",
    "throttl",
  ],
  codes: ["429"],
};

export function isNetworkError(failure: unknown): boolean {
  return isTextualFailure(failure) && failureMatches(failure, networkPattern);
}

export function isRetryableStatus(status: number, attempt: number, maxAttempts: number): boolean {
  return attempt < maxAttempts && retryableStatusCodes.has(status);
}

export function retryBackoffDelay(
  attempt: number,
  options: Pick<RetryOptions, "baseDelay" | "maxDelay" | "jitter"> = {},
): number {
  const base = options.baseDelay ?? 1000;
  const cap = options.maxDelay ?? 30000;
  const jitter = options.jitter ?? 0.3;
  const delay = Math.min(base * 2 ** attempt, cap);
  const spread = delay * jitter;
  return Math.max(0, delay + (Math.random() - 0.5) * spread);
}

export function restartDelay(restarts: number): number {
  return Math.min(60000, 3000 * 2 ** Math.max(0, restarts - 1));
}

export const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

function statusOf(failure: unknown): number {
  if (typeof failure !== "object" || failure === null) return 0;
  const status = (failure as { status?: unknown }).status;
  return typeof status === "number" ? status : 0;
}

function pausedError(): Error {
  return new Error(transferPausedText);
}

// Sleeps in short slices so that a pause or cancel recorded meanwhile ends the
// wait within one slice.
async function sleepUnlessAborted(ms: number, shouldAbort?: () => boolean): Promise<void> {
  const deadline = Date.now() + ms;
  for (let left = ms; left > 0; left = deadline - Date.now()) {
    if (shouldAbort?.()) throw pausedError();
    await sleep(Math.min(sleepSliceMs, left));
  }
}

function wantsRetry(failure: unknown, attempt: number, options: RetryOptions, maxAttempts: number): boolean {
  if (isNetworkError(failure)) return true;
  if (options.shouldRetry && isTextualFailure(failure)) return options.shouldRetry(failure, attempt);
  return isRetryableStatus(statusOf(failure), attempt, maxAttempts);
}

export async function withRetry<T>(operation: () => Promise<T>, options: RetryOptions = {}): Promise<T> {
  const maxAttempts = options.maxAttempts ?? 5;
  let lastFailure: unknown = new Error("No attempt was made");
  for (let attempt = 0; attempt < maxAttempts; attempt++) {
    if (options.shouldAbort?.()) throw pausedError();
    try {
      return await operation();
    } catch (failure) {
      lastFailure = failure;
      if (options.shouldAbort?.()) throw pausedError();
      const retry = wantsRetry(failure, attempt, options, maxAttempts);
      if (!retry || attempt === maxAttempts - 1) throw failure;
      await sleepUnlessAborted(retryBackoffDelay(attempt, options), options.shouldAbort);
    }
  }
  throw lastFailure;
}
