// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UploadItem } from "../../src/transfers/types";
import {
  noProgressText,
  sessionGoneRestartText,
  stalledText,
  UploadService,
} from "../../src/transfers/uploads/upload-service";
import { FakeApi } from "./support/fake-api";
import { FakeNative } from "./support/fake-native";
import { useQuietFakeClock } from "./support/quiet-clock";
import { recorder, watchToasts } from "./support/recorder";

const MiB = 1048576;
const path = "/media/clip.mov";

let api: FakeApi;
let native: FakeNative;
let toasts: ReturnType<typeof watchToasts>;

beforeEach(() => {
  useQuietFakeClock();
  api = new FakeApi();
  native = new FakeNative();
  toasts = watchToasts();
});
afterEach(() => {
  toasts.stop();
  vi.useRealTimers();
});

function setFile(size: number) {
  native.files.set(path, { bytes: new Uint8Array(size), mtimeMs: 1_700_000_000_000 });
}

function item(fileSize: number, overrides: Partial<UploadItem> = {}): UploadItem {
  return {
    id: "t-1",
    fileName: "clip.mov",
    filePath: path,
    fileSize,
    projectId: "p1",
    folderId: "f1",
    totalChunks: Math.ceil(fileSize / (10 * MiB)),
    chunksCompleted: 0,
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

function start(upload: UploadItem) {
  const record = recorder(upload);
  const service = new UploadService("http://api.test", "secret-token", record.onUpdate, { fetch: api.fetch });
  let finished = false;
  const done = service.uploadFile(upload, native.invoke).then(() => {
    finished = true;
  });
  return { record, service, done, isFinished: () => finished };
}

const answerEtag = (args: Record<string, unknown>) => Promise.resolve({ etag: `etag-${String(args.offset)}` });

describe("UploadService on fake time", () => {
  it("notices a run stalled on the platform's API, pauses it natively and ends pending", async () => {
    setFile(25 * MiB + 1);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    // Chunk 0 is confirmed; the confirmations of the other two never answer.
    api.handlers.set("chunk-complete", (_body, call) =>
      call === 1 ? { status: 200, body: { success: true } } : new Promise<never>(() => undefined),
    );
    const { record, isFinished, done } = start(item(25 * MiB + 1));
    const errors = () => record.patches.filter((patch) => "error" in patch).map((patch) => patch.error);

    await vi.advanceTimersByTimeAsync(44_000);
    expect(errors()).not.toContain(noProgressText);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(record.state.error).toBe(noProgressText);
    expect(record.state).toMatchObject({ speed: 0, eta: 0, uploadedBytes: 10 * MiB });
    expect(native.count("pause_upload")).toBe(0);

    await vi.advanceTimersByTimeAsync(180_000 - 45_500 - 1_000);
    expect(errors()).not.toContain(stalledText);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(errors().filter((error) => error === stalledText)).toHaveLength(1);
    expect(native.count("pause_upload")).toBeGreaterThanOrEqual(1);

    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    expect(isFinished()).toBe(true);
    expect(record.state).toMatchObject({
      status: "pending",
      retryCount: 1,
      uploadId: "up-1",
      completedChunks: [0],
      uploadedBytes: 10 * MiB,
    });
    expect(record.state.error).toMatch(/Retrying automatically…$/);
    expect(errors().filter((error) => error === stalledText)).toHaveLength(1);
    expect(native.openHandles()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("lets chunk PUTs that stay in flight for 400 s run on: only the native limit guards them", async () => {
    setFile(25 * MiB + 1);
    native.hooks.set("upload_chunk_from_handle", (args) =>
      args.offset === 0 ? answerEtag(args) : native.hold(String(args.transferId)),
    );
    const { record, service, done } = start(item(25 * MiB + 1));
    await vi.advanceTimersByTimeAsync(400_000);
    const errors = record.patches.filter((patch) => "error" in patch).map((patch) => patch.error);
    expect(errors).toContain(noProgressText);
    expect(errors).not.toContain(stalledText);
    expect(native.count("pause_upload")).toBe(0);
    expect(native.count("upload_chunk_from_handle")).toBe(3);
    service.pause();
    await native.invoke("pause_upload", { transferId: "t-1" });
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(record.state.status).toBe("paused");
  });

  it("starts no further chunk once the URL answer lacks an index", async () => {
    setFile(100 * MiB);
    api.handlers.set("batch-chunk-urls", (body) => ({
      status: 200,
      body: {
        data: {
          urls: (body as { chunkIndexes: number[] }).chunkIndexes
            .filter((i) => i !== 1)
            .map((i) => ({ chunkIndex: i, uploadUrl: `https://storage.test/${i}` })),
        },
      },
    }));
    native.hooks.set("upload_chunk_from_handle", (args) => native.hold(String(args.transferId)));
    const { record, done } = start(item(100 * MiB));
    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    expect(native.callsOf("upload_chunk_from_handle").map((args) => args.offset)).toEqual([0]);
    expect(native.count("pause_upload")).toBe(1);
    expect(record.state).toMatchObject({
      status: "pending",
      error: "No presigned URL for chunk 1. Retrying automatically…",
    });
  });

  it("stops the chunks that a failed chunk's pause cut off instead of retrying them", async () => {
    setFile(100 * MiB);
    const handleGone = "Upload handle not found: h-1. File may have been closed or session expired.";
    native.hooks.set("upload_chunk_from_handle", (args, call) =>
      call === 5 ? Promise.reject(handleGone) : native.hold(String(args.transferId)),
    );
    const { record, done, isFinished } = start(item(100 * MiB));
    await vi.advanceTimersByTimeAsync(100);
    expect(isFinished()).toBe(true);
    await done;
    expect(native.count("upload_chunk_from_handle")).toBe(5);
    expect(record.state).toMatchObject({ status: "failed", error: handleGone });
  });

  it("keeps the held upload's chunks and bytes when stopped before adopting it", async () => {
    setFile(25 * MiB + 1);
    const box: { service?: UploadService } = {};
    native.hooks.set("validate_file_for_upload", () => {
      box.service?.pause();
      return undefined;
    });
    const { record, service, done } = start(item(25 * MiB + 1, { uploadId: "up-held", completedChunks: [0, 1] }));
    box.service = service;
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(api.count("completed-chunks")).toBe(0);
    expect(record.state).toMatchObject({
      status: "paused",
      uploadId: "up-held",
      completedChunks: [0, 1],
      uploadedBytes: 20 * MiB,
    });
  });

  it.each([
    [503, { error: "Service Unavailable" }, 4, "Service Unavailable. Retrying automatically…"],
    [503, { error: "Gateway timeout" }, 5, "Gateway timeout. Retrying automatically…"],
    [
      200,
      { success: false, error: "Upload could not be assembled" },
      4,
      "Upload could not be assembled. Retrying automatically…",
    ],
    [200, { success: false }, 4, "Failed to complete upload (200). Retrying automatically…"],
  ])("tries a completion answered %i with %o %i times", async (status, body, attempts, error) => {
    setFile(5);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    api.handlers.set("complete", () => ({ status, body }));
    const { record, done } = start(item(5));
    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    expect(api.count("complete")).toBe(attempts);
    expect(record.state).toMatchObject({ status: "pending", error });
  });

  it("does not retry a chunk whose handle is gone and fails the item", async () => {
    setFile(5);
    native.hooks.set("upload_chunk_from_handle", () =>
      Promise.reject("Upload handle not found: h-1. File may have been closed or session expired."),
    );
    const { record, done } = start(item(5));
    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    const text = "Upload handle not found: h-1. File may have been closed or session expired.";
    expect(native.count("upload_chunk_from_handle")).toBe(1);
    expect(record.state).toMatchObject({ status: "failed", error: text, autoResume: false });
    expect(toasts.seen).toEqual([`Upload failed: ${text}`]);
  });

  it("records the time of a fresh file that the validation calls invalid, and uploads it", async () => {
    setFile(5);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    native.hooks.set("validate_file_for_upload", () =>
      Promise.resolve({ valid: false, currentSize: 5, currentMtime: 1_700_000_123_000, reason: "File is busy" }),
    );
    const { record, done } = start(item(5));
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(record.patches).toContainEqual({
      fileMtimeMs: 1_700_000_123_000,
      fileMtimeRecorded: true,
      completedChunks: [],
    });
    expect(api.count("initiate")).toBe(1);
    expect(record.state).toMatchObject({ status: "processing", fileMtimeMs: 1_700_000_123_000 });
  });

  // As after the user's retry of an upload that was given up: its chunks are
  // all of the file as it is now.
  it("records the time anew for a fresh upload of an item that holds an earlier one", async () => {
    setFile(25 * MiB + 1);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    const { record, done } = start(item(25 * MiB + 1, { fileMtimeMs: 1_600_000_000_000, fileMtimeRecorded: true }));
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(native.count("abort_upload")).toBe(0);
    expect(api.count("initiate")).toBe(1);
    expect(record.state).toMatchObject({ status: "processing", fileMtimeMs: 1_700_000_000_000, retryCount: 0 });
  });

  // A host without the validation command: the checks are skipped, the upload goes on.
  it.each([
    ["a fresh upload", {}],
    ["a held upload", { uploadId: "up-held", fileMtimeMs: 1_700_000_000_000 }],
  ])("completes %s when the file cannot be validated", async (_name, fields) => {
    setFile(25 * MiB + 1);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    native.hooks.set("validate_file_for_upload", () => Promise.reject("Unknown command: validate_file_for_upload"));
    const { record, done } = start(item(25 * MiB + 1, fields));
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(native.count("validate_file_for_upload")).toBeGreaterThanOrEqual(2);
    expect(native.count("abort_upload")).toBe(0);
    expect(api.count("complete")).toBe(1);
    expect(record.state.status).toBe("processing");
  });

  it("resumes a held upload whose file has the recorded modification time", async () => {
    const recorded = 1_700_000_000_000;
    setFile(25 * MiB + 1);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    api.handlers.set("completed-chunks", () => ({ status: 200, body: { data: { completedChunkIndexes: [0, 1] } } }));
    const { record, done } = start(item(25 * MiB + 1, { uploadId: "up-held", fileMtimeMs: recorded }));
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(native.count("abort_upload")).toBe(0);
    expect(api.count("initiate")).toBe(0);
    expect(native.callsOf("upload_chunk_from_handle").map((args) => args.offset)).toEqual([20 * MiB]);
    expect(record.patches.some((patch) => "fileMtimeMs" in patch)).toBe(false);
    expect(record.state).toMatchObject({ status: "processing", uploadId: "up-held", fileMtimeMs: recorded });
  });

  it("closes its handle only after the completed patch", async () => {
    setFile(5);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    const { record, done } = start(item(5));
    const statusAtClose: (string | undefined)[] = [];
    native.hooks.set("close_upload_file", () => {
      statusAtClose.push(record.state.status);
      return undefined;
    });
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(statusAtClose).toEqual(["processing"]);
    expect(native.openHandles()).toEqual([]);
  });

  it("completes an empty file without asking for any URL", async () => {
    setFile(0);
    const { record, done } = start(item(0));
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(api.count("batch-chunk-urls")).toBe(0);
    expect(record.patches).toContainEqual(
      expect.objectContaining({ chunksCompleted: 0, progress: 0, uploadedBytes: 0 }),
    );
    expect(record.state).toMatchObject({ status: "processing", progress: 100, chunksCompleted: 0 });
  });

  it.each([
    ["https://storage.test", 5],
    ["https://bucket.s3.us-west-004.backblazeb2.com", 4],
  ])("keeps at most so many chunks in flight for %s: %i", async (host, concurrency) => {
    api.handlers.set("batch-chunk-urls", (body) => ({
      status: 200,
      body: {
        data: {
          urls: (body as { chunkIndexes: number[] }).chunkIndexes.map((i) => ({
            chunkIndex: i,
            uploadUrl: `${host}/${i}`,
          })),
        },
      },
    }));
    setFile(100 * MiB);
    const waiting: (() => void)[] = [];
    native.hooks.set(
      "upload_chunk_from_handle",
      (args) =>
        new Promise((resolve) => {
          waiting.push(() => {
            resolve({ etag: `e${String(args.offset)}` });
          });
        }),
    );
    const { record, done } = start(item(100 * MiB));
    await vi.advanceTimersByTimeAsync(10);
    expect(native.count("upload_chunk_from_handle")).toBe(concurrency);
    waiting.shift()?.();
    await vi.advanceTimersByTimeAsync(10);
    expect(native.count("upload_chunk_from_handle")).toBe(concurrency + 1);
    while (waiting.length > 0) {
      waiting.shift()?.();
      await vi.advanceTimersByTimeAsync(10);
    }
    await done;
    expect(record.state.status).toBe("processing");
    expect(api.requests.find((request) => request.url.endsWith("/initiate"))?.body).toMatchObject({
      folderId: "f1",
      contentType: "video/quicktime",
      chunkSize: 10 * MiB,
      totalChunks: 10,
    });
    expect(api.requests.every((request) => request.auth === "Bearer secret-token")).toBe(true);
  });

  // The envelope's refusal is a failure of the call in the platform's words,
  // whatever the status: no chunk counts as confirmed, no completion is sent.
  it.each([
    ["initiate", {}],
    ["batch-chunk-urls", {}],
    ["chunk-complete", {}],
    ["completed-chunks", { uploadId: "up-held", fileMtimeMs: 1_700_000_000_000 }],
  ])("fails the run when %s answers 200 with success false", async (route, fields) => {
    setFile(25 * MiB + 1);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    api.handlers.set(route, () => ({ status: 200, body: { success: false, error: "Refused by the platform" } }));
    const { record, done } = start(item(25 * MiB + 1, fields));
    await vi.advanceTimersByTimeAsync(60_000);
    await done;
    expect(record.state).toMatchObject({
      status: "pending",
      error: "Refused by the platform. Retrying automatically…",
      completedChunks: [],
    });
    expect(api.count("complete")).toBe(0);
  });

  it("tells a pause from a cancel, and a run begun on the same service stops the one before it", async () => {
    setFile(5);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    let release: () => void = () => undefined;
    native.hooks.set("validate_file_for_upload", (_args, call) =>
      call === 1
        ? new Promise((resolve) => {
            release = () => {
              resolve({ valid: true, currentSize: 5, currentMtime: 1_700_000_000_000 });
            };
          })
        : undefined,
    );
    const { record, service, done } = start(item(5));
    await vi.advanceTimersByTimeAsync(100);
    const second = service.uploadFile(item(5), native.invoke);
    await vi.advanceTimersByTimeAsync(1_000);
    await second;
    expect(record.state.status).toBe("processing");
    release();
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    // The first run goes no further than its next stop check.
    expect(native.count("upload_chunk_from_handle")).toBe(1);
    expect(api.count("complete")).toBe(1);
    expect([service.isPaused, service.isCancelled]).toEqual([false, false]);
    service.pause();
    expect([service.isPaused, service.isCancelled]).toEqual([true, false]);
    const { service: other } = start(item(5));
    other.cancel();
    expect([other.isPaused, other.isCancelled]).toEqual([false, true]);
  });

  // The status tells that the platform does not know the upload, whatever words come with it.
  it.each([
    ["in words of its own", { error: "Nothing by that id" }],
    ["without words", {}],
  ])("starts a new upload in the same run when the held upload is answered 404 %s", async (_n, body) => {
    setFile(25 * MiB + 1);
    native.hooks.set("upload_chunk_from_handle", answerEtag);
    api.handlers.set("completed-chunks", () => ({ status: 404, body }));
    const { record, done } = start(item(25 * MiB + 1, { uploadId: "up-held", fileMtimeMs: 1_700_000_000_000 }));
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(api.count("initiate")).toBe(1);
    expect(native.count("upload_chunk_from_handle")).toBe(3);
    expect(record.state).toMatchObject({ status: "processing", uploadId: "up-1", retryCount: 0 });
  });

  it("takes a chunk PUT answered NoSuchUpload for a gone upload, not a missing file", async () => {
    setFile(5);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    native.hooks.set("upload_chunk_from_handle", () =>
      Promise.reject(
        "S3 upload returned HTTP 404 Not Found for chunk (offset=0, len=5): " +
          "<Error><Code>NoSuchUpload</Code><Message>The specified upload does not exist.</Message></Error>",
      ),
    );
    const { record, done } = start(item(5));
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    const lines = errors.mock.calls.map((call) => call.slice(2).map(String).join(" "));
    expect(lines.filter((line) => line.includes("Source missing"))).toEqual([]);
    expect(lines).toContain("[Session gone] The upload no longer exists for chunk 0 — not retrying");
    expect(native.count("upload_chunk_from_handle")).toBe(1);
    expect(record.state).toMatchObject({ status: "pending", error: sessionGoneRestartText });
  });
});
