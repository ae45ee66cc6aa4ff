import { describe, expect, it } from "vitest";
import { finalUploadState, type FailedRun } from "../../src/transfers/uploads/upload-final-state";
import {
  CompletionUnconfirmed,
  FileModified,
  FileValidationFailed,
  RunStopped,
} from "../../src/transfers/uploads/upload-run";

const now = 1_000_000;
const base: FailedRun = {
  failure: "",
  stopped: false,
  retryCount: 0,
  confirmedBytes: 500,
  adoptedUploadId: "up-new",
  heldUploadId: undefined,
  completionSent: false,
  now,
};
const gone = "Previous upload session no longer exists — starting a new upload automatically…";
const unconfirmed =
  "Upload not confirmed: the platform may already have this video. Check the project before sending the file again.";

describe("final states of a failed upload run", () => {
  it.each<[string, Partial<FailedRun>, Record<string, unknown>, string | undefined]>([
    [
      "stopped by a pause",
      { failure: "Transfer paused", stopped: true, retryCount: 2 },
      {
        status: "paused",
        error: undefined,
        retryCount: 2,
        retryAt: undefined,
        autoResume: false,
        uploadedBytes: 500,
        uploadId: "up-new",
      },
      undefined,
    ],
    [
      "stopped by a stale run's own text",
      { failure: new RunStopped() },
      { status: "paused", retryCount: 0, autoResume: false },
      undefined,
    ],
    [
      "a lost session, restarted",
      { failure: "S3 upload returned HTTP 404 for chunk (offset=0, len=1): NoSuchUpload", retryCount: 1 },
      {
        status: "pending",
        error: gone,
        retryCount: 2,
        retryAt: now + 6000,
        autoResume: true,
        uploadedBytes: 0,
        uploadId: undefined,
      },
      undefined,
    ],
    [
      "a transient failure, restarted",
      { failure: "Upload request failed: connection reset", retryCount: 4 },
      {
        status: "pending",
        error: "Upload request failed: connection reset. Retrying automatically…",
        retryCount: 5,
        retryAt: now + 48000,
        uploadedBytes: 500,
        uploadId: "up-new",
      },
      undefined,
    ],
    [
      "a failure without text, restarted",
      { failure: "" },
      { status: "pending", error: "Unknown upload error. Retrying automatically…", retryCount: 1, retryAt: now + 3000 },
      undefined,
    ],
    [
      "the sixth failed run",
      { failure: "Upload request failed: timeout", retryCount: 5 },
      {
        status: "failed",
        error: "Upload request failed: timeout",
        retryCount: 6,
        retryAt: undefined,
        autoResume: false,
        uploadId: "up-new",
      },
      "Upload failed: Upload request failed: timeout",
    ],
    [
      "a fatal failure",
      { failure: "Unauthorized" },
      { status: "failed", error: "Unauthorized", retryCount: 1, uploadedBytes: 500 },
      "Upload failed: Unauthorized",
    ],
    [
      "a lost session after five failed runs",
      { failure: "Failed to complete chunk 2 (410)", retryCount: 5 },
      { status: "failed", error: "Failed to complete chunk 2 (410)", uploadedBytes: 0, uploadId: undefined },
      "Upload failed: Failed to complete chunk 2 (410)",
    ],
    [
      "a pause before adopting keeps the held upload",
      { failure: "Transfer paused", stopped: true, adoptedUploadId: null, heldUploadId: "up-old" },
      { status: "paused", uploadId: "up-old" },
      undefined,
    ],
    [
      "a transient failure before adopting keeps the held upload",
      { failure: "Failed to get completed chunks (500)", adoptedUploadId: null, heldUploadId: "up-old" },
      { status: "pending", uploadId: "up-old" },
      undefined,
    ],
    [
      "a fatal failure before adopting drops the held upload",
      { failure: new FileValidationFailed("File is empty"), adoptedUploadId: null, heldUploadId: "up-old" },
      { status: "failed", uploadId: undefined },
      "Upload failed: File validation failed: File is empty",
    ],
    [
      "a lost session after its completion was sent ends, dropping the upload",
      { failure: "Upload not found", completionSent: true, retryCount: 1 },
      {
        status: "unconfirmed",
        error: unconfirmed,
        retryCount: 2,
        retryAt: undefined,
        autoResume: false,
        uploadedBytes: 0,
        uploadId: undefined,
        completionSentFor: undefined,
      },
      unconfirmed,
    ],
    [
      "the run's own unconfirmed completion",
      { failure: new CompletionUnconfirmed(), adoptedUploadId: null, heldUploadId: "up-old" },
      { status: "unconfirmed", error: unconfirmed, autoResume: false, uploadId: undefined },
      unconfirmed,
    ],
    [
      "a transient failure after its completion was sent restarts with its upload",
      { failure: "Failed to complete upload (503)", completionSent: true },
      { status: "pending", uploadId: "up-new" },
      undefined,
    ],
    [
      "a pause after its completion was sent",
      { failure: "Upload not found", stopped: true, completionSent: true },
      { status: "paused", uploadId: "up-new" },
      undefined,
    ],
    [
      "the run's own end is told by its type, whatever words its reason holds",
      { failure: new FileValidationFailed("File not found: /media/session has expired.mov"), retryCount: 1 },
      { status: "failed", error: "File validation failed: File not found: /media/session has expired.mov" },
      "Upload failed: File validation failed: File not found: /media/session has expired.mov",
    ],
    [
      "a file modified during its upload, restarted",
      { failure: new FileModified(), adoptedUploadId: null, retryCount: 2 },
      { status: "pending", error: "File modified during upload. Retrying automatically…", retryAt: now + 12000 },
      undefined,
    ],
    [
      "a fresh upload failing before it adopted one",
      { failure: "No uploadId in initiate response", adoptedUploadId: null },
      { status: "pending", uploadId: undefined },
      undefined,
    ],
  ])("%s", (_name, run, patch, toast) => {
    const state = finalUploadState({ ...base, ...run });
    expect(state.patch).toMatchObject({ speed: 0, eta: 0, lastUpdated: now });
    for (const [key, value] of Object.entries(patch)) {
      expect(state.patch, key).toHaveProperty(key);
      expect(state.patch[key as keyof typeof state.patch], key).toEqual(value);
    }
    expect(state.toast).toBe(toast);
  });
});
