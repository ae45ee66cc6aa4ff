// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import type { UploadItem } from "../../src/transfers/types";
import { fileModifiedText, UploadService } from "../../src/transfers/uploads/upload-service";
import { FakeNative, patternFile, type MemoryFile } from "./support/fake-native";
import { startPlatform, type PlatformHandle } from "./support/platform";
import { recorder, watchToasts } from "./support/recorder";

const MiB = 1048576;
const chunk = 10 * MiB;
const fileSize = 25 * MiB + 1; // three chunks, the last 5,242,881 bytes
const path = "/media/clip.mp4";

// Real uploads of 25 MiB share the machine with the other suites.
vi.setConfig({ testTimeout: 60000 });

let platform: PlatformHandle;
let native: FakeNative;
let file: MemoryFile;
let toasts: ReturnType<typeof watchToasts>;
let consoleLog: MockInstance;
let consoleError: MockInstance;

beforeAll(async () => {
  platform = await startPlatform();
  file = patternFile(fileSize);
});
afterAll(async () => {
  await platform.stop();
});
beforeEach(async () => {
  await platform.control("POST", "/reset", { data: true });
  native = new FakeNative();
  native.files.set(path, file);
  toasts = watchToasts();
  consoleLog = vi.spyOn(console, "log").mockImplementation(() => undefined);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  toasts.stop();
});

function newItem(overrides: Partial<UploadItem> = {}): UploadItem {
  return {
    id: "1700000000000-0.5",
    fileName: "clip.mp4",
    filePath: path,
    fileSize,
    projectId: "p1",
    folderId: null,
    totalChunks: 3,
    chunksCompleted: 0,
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

type FetchHook = (url: string, init: RequestInit | undefined, service: UploadService) => Promise<Response> | undefined;

async function runUpload(item: UploadItem, hookFetch?: FetchHook) {
  const record = recorder(item);
  const box: { service?: UploadService } = {};
  const service = new UploadService(platform.baseUrl, platform.token, record.onUpdate, {
    fetch: (url, init) => hookFetch?.(url, init, box.service as UploadService) ?? fetch(url, init),
  });
  box.service = service;
  await service.uploadFile(item, native.invoke);
  return { ...record, service };
}

// Starts a multipart upload and stores the given chunks, as an earlier run would have.
async function uploadHeld(indexes: number[]): Promise<string> {
  const init = await platform.api("POST", "/videos/chunked-upload/initiate", {
    projectId: "p1",
    filename: "clip.mp4",
    contentType: "video/mp4",
    fileSize,
    chunkSize: chunk,
    totalChunks: 3,
  });
  const uploadId = (init.json as { data: { uploadId: string } }).data.uploadId;
  const urls = await platform.api("POST", "/videos/chunked-upload/batch-chunk-urls", {
    uploadId,
    chunkIndexes: indexes,
  });
  for (const { chunkIndex, uploadUrl } of (urls.json as { data: { urls: { chunkIndex: number; uploadUrl: string }[] } })
    .data.urls) {
    const put = await fetch(uploadUrl, {
      method: "PUT",
      body: file.bytes.slice(chunkIndex * chunk, (chunkIndex + 1) * chunk),
    });
    const etag = put.headers.get("etag");
    await platform.api("POST", "/videos/chunked-upload/chunk-complete", { uploadId, chunkIndex, etag });
  }
  return uploadId;
}

async function expectAssembled(uploadId: string | undefined) {
  expect(uploadId).toBeTypeOf("string");
  const bytes = await platform.objectBytes(uploadId as string);
  expect(bytes.length).toBe(fileSize);
  expect(Buffer.compare(Buffer.from(bytes), Buffer.from(file.bytes))).toBe(0);
}

const chunkSends = () => native.callsOf("upload_chunk_from_handle").map((args) => [args.offset, args.length]);
const routeCount = async (route: string) => (await platform.log()).filter((entry) => entry.route === route).length;

describe("UploadService against the test platform", () => {
  it("uploads a fresh file chunk by chunk and ends processing with its handle closed", async () => {
    const { state, patches } = await runUpload(newItem());
    expect(state).toMatchObject({ status: "processing", progress: 100, uploadedBytes: fileSize, chunksCompleted: 3 });
    expect(state).toMatchObject({ retryCount: 0, autoResume: false, fileMtimeMs: file.mtimeMs, speed: 0, eta: 0 });
    expect(state.error).toBeUndefined();
    expect(chunkSends().sort()).toEqual([
      [0, chunk],
      [chunk, chunk],
      [2 * chunk, 5242881],
    ]);
    expect(native.callsOf("upload_chunk_from_handle")[0]).toMatchObject({
      contentType: "video/mp4",
      transferId: state.id,
    });
    expect(patches[0]).toEqual({ fileMtimeMs: file.mtimeMs, fileMtimeRecorded: true, completedChunks: [] });
    expect(patches.map((patch) => patch.status).filter(Boolean)).toEqual(["uploading", "processing"]);
    expect(native.openHandles()).toEqual([]);
    expect(native.count("start_upload_transfer")).toBe(1);
    await expectAssembled(state.uploadId);
    for (const [spy, style] of [
      [consoleLog, "color: #f97316; font-weight: bold"],
      [consoleError, "color: #ef4444; font-weight: bold"],
    ] as const) {
      for (const args of spy.mock.calls) {
        expect(args.slice(0, 2)).toEqual(["%c[UploadService]", style]);
        expect(JSON.stringify(args)).not.toContain(platform.token);
      }
    }
    expect(consoleLog.mock.calls.length).toBeGreaterThan(10);
  });

  it("reads each chunk by path when no handle can be opened", async () => {
    native.hooks.set("open_upload_file", () => Promise.reject("Permission denied (os error 13)"));
    const { state } = await runUpload(newItem());
    expect(state.status).toBe("processing");
    expect(native.count("upload_chunk_from_handle")).toBe(0);
    expect(native.callsOf("upload_chunk_to_url").map((args) => args.filePath)).toEqual([path, path, path]);
    expect(native.count("close_upload_file")).toBe(0);
    await expectAssembled(state.uploadId);
  });

  it("resumes from the chunks the server holds and sends only the rest", async () => {
    const uploadId = await uploadHeld([0, 1]);
    const { state, patches } = await runUpload(newItem({ uploadId, fileMtimeMs: file.mtimeMs }));
    expect(chunkSends()).toEqual([[2 * chunk, 5242881]]);
    const phaseStart = patches.find((patch) => patch.chunksCompleted === 2 && patch.speed === 0);
    expect(phaseStart).toMatchObject({ uploadedBytes: 2 * chunk, progress: 80 });
    expect(state).toMatchObject({ status: "processing", uploadId, completedChunks: [0, 1, 2] });
    expect(native.count("abort_upload")).toBe(0);
    await expectAssembled(uploadId);
  });

  it.each([
    ["forward", -1000],
    ["back, as a restored copy's does", 1000],
  ])("aborts the old upload and starts afresh when the file's time moved %s", async (_n, by) => {
    const oldId = await uploadHeld([0, 1]);
    const item = newItem({ uploadId: oldId, fileMtimeMs: file.mtimeMs + by });
    const { state, patches } = await runUpload(item);
    expect(native.callsOf("abort_upload")).toEqual([
      { uploadId: oldId, apiUrl: platform.baseUrl, sessionToken: platform.token },
    ]);
    expect(patches).toContainEqual({ fileMtimeMs: file.mtimeMs, fileMtimeRecorded: true, completedChunks: [] });
    expect(chunkSends()).toHaveLength(3);
    expect(state.uploadId).not.toBe(oldId);
    expect(state.status).toBe("processing");
    expect(((await platform.control("GET", `/uploads/${oldId}`)) as { status: string }).status).toBe("aborted");
    await expectAssembled(state.uploadId);
  });

  const sizeChanged =
    `File validation failed: File size changed: was ${fileSize} bytes, now ${fileSize + 1} bytes. ` +
    "File may have been modified while paused.";
  it.each([
    [
      "rewritten with the same size while it uploads",
      0,
      fileSize,
      "pending",
      `${fileModifiedText}. Retrying automatically…`,
    ],
    ["rewritten with the same size after five failed runs", 5, fileSize, "failed", fileModifiedText],
    ["grown by a byte while it uploads", 0, fileSize + 1, "failed", sizeChanged],
  ])("gives up the upload of a file %s", async (_n, runs, size, outcome, error) => {
    native.hooks.set("upload_chunk_from_handle", (_args, call) => {
      if (call === 1) native.files.set(path, patternFile(size, 9, file.mtimeMs + 4));
      return undefined;
    });
    const uploadIds: string[] = [];
    const { state } = await runUpload(newItem({ retryCount: runs }));
    for (const entry of await platform.log()) {
      if (entry.route === "batch-chunk-urls") uploadIds.push((entry.body as { uploadId: string }).uploadId);
    }
    expect(state).toMatchObject({ status: outcome, error, retryCount: runs + 1, completedChunks: [] });
    expect(state.uploadId).toBeUndefined();
    expect(state.fileMtimeMs).toBeUndefined();
    expect(toasts.seen).toEqual(outcome === "failed" ? [`Upload failed: ${error}`] : []);
    expect(await routeCount("complete")).toBe(0);
    expect(native.callsOf("abort_upload")).toEqual([
      { uploadId: uploadIds[0], apiUrl: platform.baseUrl, sessionToken: platform.token },
    ]);
    expect(native.openHandles()).toEqual([]);
  });

  it.each([
    ["unknown (404)", async () => Promise.resolve("up-gone")],
    [
      "aborted (410)",
      async () => {
        const uploadId = await uploadHeld([0]);
        await platform.api("POST", "/videos/chunked-upload/abort", { uploadId });
        return uploadId;
      },
    ],
  ])("starts a new upload in the same run when the held session is %s", async (_name, held) => {
    const heldId = await held();
    const { state } = await runUpload(newItem({ uploadId: heldId, fileMtimeMs: file.mtimeMs }));
    expect(state.status).toBe("processing");
    expect(state.uploadId).not.toBe(heldId);
    expect(chunkSends()).toHaveLength(3);
    await expectAssembled(state.uploadId);
  });

  it("fetches one fresh link for a chunk whose link expired (403) and sends it once more", async () => {
    await platform.addFault({ route: "storage-put", chunkIndex: 1, action: { expireLink: true } });
    const { state } = await runUpload(newItem());
    expect(state.status).toBe("processing");
    expect(chunkSends().filter(([offset]) => offset === chunk)).toHaveLength(2);
    const urlCalls = (await platform.log()).filter((entry) => entry.route === "batch-chunk-urls");
    expect(urlCalls.map((entry) => (entry.body as { chunkIndexes: number[] }).chunkIndexes)).toEqual([[0, 1, 2], [1]]);
    await expectAssembled(state.uploadId);
  });

  it("retries a chunk answered 503 by the storage", async () => {
    await platform.addFault({ route: "storage-put", chunkIndex: 2, action: { busy503: true } });
    const { state } = await runUpload(newItem());
    expect(state.status).toBe("processing");
    expect(chunkSends().filter(([offset]) => offset === 2 * chunk)).toHaveLength(2);
    await expectAssembled(state.uploadId);
  });

  it("fails the window when the URL answer lacks an index, pausing the transfer once", async () => {
    const dropChunk1: FetchHook = (url, init) =>
      url.endsWith("/batch-chunk-urls")
        ? fetch(url, init).then(async (response) => {
            const body = (await response.json()) as { data: { urls: { chunkIndex: number }[] } };
            body.data.urls = body.data.urls.filter((entry) => entry.chunkIndex !== 1);
            return new Response(JSON.stringify(body), { status: response.status });
          })
        : undefined;
    const before = Date.now();
    const { state } = await runUpload(newItem(), dropChunk1);
    expect(state).toMatchObject({
      status: "pending",
      error: "No presigned URL for chunk 1. Retrying automatically…",
      retryCount: 1,
      autoResume: true,
    });
    expect(state.retryAt).toBeGreaterThanOrEqual(before + 3000);
    expect(state.uploadId).toBeTypeOf("string");
    expect(native.count("pause_upload")).toBe(1);
    expect(await routeCount("complete")).toBe(0);
    expect(native.openHandles()).toEqual([]);
    // Chunks cut off by the pause retry "Upload paused" until their attempts run out.
  });

  it("fails a resumed item whose file changed size, with a toast", async () => {
    const uploadId = await uploadHeld([0]);
    const { state } = await runUpload(newItem({ uploadId, fileSize: fileSize - 1, fileMtimeMs: file.mtimeMs }));
    const text =
      `File validation failed: File size changed: was ${fileSize - 1} bytes, now ${fileSize} bytes. ` +
      "File may have been modified while paused.";
    expect(state).toMatchObject({ status: "failed", error: text, autoResume: false });
    expect(toasts.seen).toEqual([`Upload failed: ${text}`]);
    expect(native.count("open_upload_file")).toBe(0);
  });

  it("keeps the held upload when the completed-chunks query fails transiently", async () => {
    const uploadId = await uploadHeld([0, 1]);
    await platform.addFault({ route: "completed-chunks", action: { status: 500, body: {} } });
    const { state } = await runUpload(newItem({ uploadId, fileMtimeMs: file.mtimeMs }));
    expect(state).toMatchObject({
      status: "pending",
      error: "Failed to get completed chunks (500). Retrying automatically…",
      uploadId,
    });
    // The next run resumes from the two held chunks.
    native.calls = [];
    const next = await runUpload(state);
    expect(next.state.status).toBe("processing");
    expect(chunkSends()).toEqual([[2 * chunk, 5242881]]);
  });

  it.each([
    [0, 500, "pending", "Injected failure (500). Retrying automatically…", 1],
    [5, 500, "failed", "Injected failure (500)", 6],
    [0, 410, "pending", "Previous upload session no longer exists — starting a new upload automatically…", 1],
    [5, 410, "failed", "Injected failure (410)", 6],
  ])("after %i failed runs, an initiate answered %i ends %s", async (runs, status, outcome, error, retryCount) => {
    await platform.addFault({ route: "initiate", action: { status } });
    const { state } = await runUpload(newItem({ retryCount: runs }));
    expect(state).toMatchObject({ status: outcome, error, retryCount });
    expect(state.uploadId).toBeUndefined();
    expect(toasts.seen).toEqual(outcome === "failed" ? [`Upload failed: ${error}`] : []);
  });
});

describe("pause and cancel at every await", () => {
  const nativePoints = [
    "start_upload_transfer",
    "validate_file_for_upload",
    "open_upload_file",
    "upload_chunk_from_handle",
  ];
  const apiPoints = ["/initiate", "/batch-chunk-urls", "/chunk-complete", "/complete"];
  const stops = ["pause", "cancel"] as const;

  it.each(nativePoints.flatMap((point) => stops.map((stop) => [point, stop])))(
    "a %s in flight, then %s",
    async (point, stop) => {
      const box: { service?: UploadService } = {};
      native.hooks.set(point, (_args, call) => {
        if (call === 1) box.service?.[stop as (typeof stops)[number]]();
        return undefined;
      });
      const record = recorder(newItem());
      const service = new UploadService(platform.baseUrl, platform.token, record.onUpdate);
      box.service = service;
      await service.uploadFile(newItem(), native.invoke);
      expect(record.state).toMatchObject({ status: "paused", autoResume: false, speed: 0, eta: 0 });
      expect(record.state.error).toBeUndefined();
      expect(toasts.seen).toEqual([]);
      expect(native.openHandles()).toEqual([]);
      expect(await routeCount("complete")).toBe(0);
    },
  );

  it.each(apiPoints.flatMap((point) => stops.map((stop) => [point, stop])))(
    "a request to %s in flight, then %s",
    async (point, stop) => {
      let stopped = false;
      const { state } = await runUpload(newItem(), (url, init, service) => {
        if (!stopped && url.endsWith(point)) {
          stopped = true;
          const pending = fetch(url, init);
          service[stop as (typeof stops)[number]]();
          return pending;
        }
        return undefined;
      });
      expect(state).toMatchObject({ status: "paused", autoResume: false });
      expect(state.error).toBeUndefined();
      expect(toasts.seen).toEqual([]);
      expect(native.openHandles()).toEqual([]);
    },
  );
});
