import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  isNetworkError,
  isRetryableStatus,
  restartDelay,
  retryBackoffDelay,
  withRetry,
  type RetryOptions,
} from "../../src/transfers/shared/retry";

describe("isNetworkError", () => {
  it.each([
    ["NetworkError when attempting to fetch resource.", true],
    ["Request timeout", true],
    ["TypeError: fetch failed", true],
    ["Connection reset by peer", true],
    ["connect ECONNREFUSED 127.0.0.1:80", true],
    ["read ECONNRESET", true],
    ["dns error: failed to lookup address", true],
    ["TLS handshake failed", true],
    ["S3 upload returned HTTP 503 for chunk (offset=0, len=10): <Error/>", true],
    ["S3 upload returned HTTP 599 for chunk (offset=0, len=10): ", true],
    ["Upload request failed: connection refused", true],
    ["Server returned 429 Too Many Requests", true],
    ["Rate limit exceeded", true],
    ["Request was throttled", true],
    ["Upload paused", false],
    ["S3 upload returned HTTP 403 for chunk (offset=0, len=10): AccessDenied", false],
    ["Failed to complete chunk 7 (400)", false],
    // A code inside a longer digit run is not a status.
    ["Failed to complete chunk 4290 (400)", false],
    ["", false],
  ])("%j → %s", (text, expected) => {
    expect(isNetworkError(text)).toBe(expected);
    expect(isNetworkError(new Error(text))).toBe(expected);
  });

  it("takes no text from values that are neither errors nor texts", () => {
    expect(isNetworkError(503)).toBe(false);
    expect(isNetworkError({ status: 503 })).toBe(false);
    expect(isNetworkError(null)).toBe(false);
  });
});

describe("retry policy", () => {
  it.each([
    [503, 0, 5, true],
    [408, 4, 5, true],
    [503, 5, 5, false],
    [404, 0, 5, false],
    [0, 0, 5, false],
  ])("isRetryableStatus(%i, %i, %i) is %s", (status, attempt, max, expected) => {
    expect(isRetryableStatus(status, attempt, max)).toBe(expected);
  });

  it.each([
    [0, 0, 850],
    [0, 0.5, 1000],
    [3, 0.5, 8000],
    [3, 0.9999999, 9200],
    [10, 0, 25500],
    [10, 0.9999999, 34500],
  ])("retryBackoffDelay(%i) with random %f is about %i", (attempt, random, expected) => {
    vi.spyOn(Math, "random").mockReturnValue(random);
    expect(retryBackoffDelay(attempt)).toBeCloseTo(expected, 0);
  });

  it.each([
    [0, 3000],
    [1, 3000],
    [2, 6000],
    [5, 48000],
    [6, 60000],
    [9, 60000],
  ])("restartDelay(%i) is %i", (restarts, expected) => {
    expect(restartDelay(restarts)).toBe(expected);
  });
});

describe("withRetry", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(Math, "random").mockReturnValue(0.5);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // Runs the loop to its end on fake time and reports the outcome and the
  // start times of the attempts.
  async function drive(failures: unknown[], options: RetryOptions = {}) {
    const startedAt: number[] = [];
    const t0 = Date.now();
    const operation = () => {
      startedAt.push(Date.now() - t0);
      const failure = failures.shift();
      return failure === undefined ? Promise.resolve("done") : Promise.reject(failure);
    };
    const outcome = withRetry(operation, options).then(
      (value) => ({ value }),
      (failure: unknown) => ({ failure }),
    );
    await vi.runAllTimersAsync();
    return { outcome: await outcome, startedAt };
  }

  it("retries a native send failure with waits of 1, 2, 4 and 8 s", async () => {
    const failures = Array(4).fill("Upload request failed: connection reset") as unknown[];
    const { outcome, startedAt } = await drive(failures);
    expect(outcome).toEqual({ value: "done" });
    expect(startedAt).toEqual([0, 1000, 3000, 7000, 15000]);
  });

  it("passes the last failure on unchanged and without a wait", async () => {
    const failures = Array(5).fill("Upload request failed: x") as unknown[];
    const { outcome, startedAt } = await drive(failures);
    expect(outcome).toEqual({ failure: "Upload request failed: x" });
    expect(startedAt.at(-1)).toBe(15000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["a caller that agrees", () => true, 2],
    ["no caller predicate", undefined, 1],
  ])("retries a plain non-network text with %s", async (_name, shouldRetry, attempts) => {
    const { outcome, startedAt } = await drive(["Upload paused"], { shouldRetry });
    expect(startedAt).toHaveLength(attempts);
    expect(outcome).toEqual(attempts === 2 ? { value: "done" } : { failure: "Upload paused" });
  });

  it.each([
    [503, 2],
    [404, 1],
  ])("without a predicate judges an error object by its status %i", async (status, attempts) => {
    const failure = Object.assign(new Error("refused"), { status });
    const { startedAt } = await drive([failure]);
    expect(startedAt).toHaveLength(attempts);
  });

  it("never asks the caller about a network-class failure", async () => {
    const shouldRetry = vi.fn(() => false);
    await drive(["fetch failed"], { shouldRetry });
    expect(shouldRetry).not.toHaveBeenCalled();
  });

  it("ends an 8 s wait within 250 ms once aborted", async () => {
    let aborted = false;
    const failures = Array(4).fill("timeout") as unknown[];
    const t0 = Date.now();
    let endedAt = 0;
    const outcome = withRetry(
      () => {
        const failure = failures.shift();
        return failure === undefined ? Promise.resolve("done") : Promise.reject(failure);
      },
      { shouldAbort: () => aborted },
    ).catch((failure: unknown) => {
      endedAt = Date.now() - t0;
      return failure;
    });
    await vi.advanceTimersByTimeAsync(7000 + 100); // inside the 8 s wait
    aborted = true;
    await vi.advanceTimersByTimeAsync(300);
    const failure = await outcome;
    expect((failure as Error).message).toBe("Transfer paused");
    expect(endedAt).toBeGreaterThan(7100);
    expect(endedAt).toBeLessThanOrEqual(7100 + 250);
  });
});
