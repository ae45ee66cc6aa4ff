import { describe, expect, it, vi } from "vitest";
import {
  downloadBackoffDelay,
  isDownloadNetworkError,
  isRefreshableUrlError,
  isServerBusyError,
  isUrlAuthError,
} from "../../src/transfers/downloads/download-classifiers";
import {
  isFatalUploadError,
  isSourceMissingError,
  isUploadSessionGone,
  isUrlExpiredError,
} from "../../src/transfers/uploads/upload-classifiers";

const s3 = (status: number, body: string, offset = 0) =>
  `S3 upload returned HTTP ${status} for chunk (offset=${offset}, len=10485760): ${body}`;

describe("upload classifiers", () => {
  // [text, session gone, source missing, fatal, url expired]
  it.each([
    [s3(404, "<Code>NoSuchUpload</Code>"), true, true, false, false],
    ["Failed to complete chunk 3 (410)", true, false, false, false],
    ["Upload has been aborted", true, false, false, false],
    ["Upload not found", true, true, false, false],
    ["Upload handle not found: h-1. File may have been closed or session expired.", false, true, true, false],
    [s3(404, "<Code>NoSuchKey</Code>"), false, true, true, false],
    ["Failed to get completed chunks (404)", false, true, true, false],
    ["File validation failed: File size changed: was 10 bytes, now 11 bytes.", false, false, true, false],
    ["Unauthorized", false, false, true, false],
    ["Invalid input: totalChunks", false, false, true, false],
    [s3(403, "<Code>AccessDenied</Code><Message>Request has expired</Message>"), false, false, false, true],
    [s3(403, "<Code>SignatureDoesNotMatch</Code>"), false, false, false, true],
    [s3(400, "<Code>RequestTimeout</Code>"), false, false, false, true],
    [s3(401, ""), false, false, false, true],
    ["Upload paused", false, false, false, false],
    ["No presigned URL for chunk 4", false, false, false, false],
    // Digits of an offset or size are not a status code.
    [s3(503, "<Code>SlowDown</Code>", 40404040), false, false, false, false],
  ])("%s", (text, gone, missing, fatal, expired) => {
    for (const failure of [text, new Error(text)]) {
      expect([
        isUploadSessionGone(failure),
        isSourceMissingError(failure),
        isFatalUploadError(failure),
        isUrlExpiredError(failure),
      ]).toEqual([gone, missing, fatal, expired]);
    }
  });
});

describe("download classifiers", () => {
  // [text, url auth, busy, network, refreshable]
  it.each([
    ["Server returned 403 Forbidden", true, false, false, true],
    ["AccessDenied: Request has expired", true, false, false, true],
    ["Server returned 503 Service Unavailable", false, true, false, false],
    ["Server returned 500 Internal Server Error", false, true, false, false],
    ["Server returned 429 Too Many Requests", false, true, true, false],
    ["error sending request: connection refused", false, false, true, false],
    ["operation timed out", false, false, true, false],
    ["unexpected eof while reading body", false, false, true, false],
    ["Failed to get download URL (403)", true, false, false, true],
    ["Token expired, connection reset", true, false, true, false],
    ["File size mismatch: expected 2048 bytes, got 1024 bytes", false, false, false, false],
    ["Existing file is empty", false, false, false, false],
    // A size that holds a status's digits is not a busy server.
    ["File size mismatch: expected 15030 bytes, got 5030 bytes", false, false, false, false],
    ["File size mismatch: expected 4403 bytes, got 1 bytes", false, false, false, false],
  ])("%s", (text, auth, busy, network, refreshable) => {
    for (const failure of [text, new Error(text)]) {
      expect([
        isUrlAuthError(failure),
        isServerBusyError(failure),
        isDownloadNetworkError(failure),
        isRefreshableUrlError(failure),
      ]).toEqual([auth, busy, network, refreshable]);
    }
  });

  it.each([
    [0, 0.5, 2000],
    [4, 0.5, 32000],
    [5, 0.5, 60000],
    [8, 0.9999999, 69000],
    [0, 0, 1700],
  ])("downloadBackoffDelay(%i) with random %f is about %i", (attempt, random, expected) => {
    vi.spyOn(Math, "random").mockReturnValue(random);
    expect(downloadBackoffDelay(attempt)).toBeCloseTo(expected, 0);
  });
});
