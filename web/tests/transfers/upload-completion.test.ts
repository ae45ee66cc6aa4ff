// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UploadItem } from "../../src/transfers/types";
import { completionUnconfirmedText, UploadService } from "../../src/transfers/uploads/upload-service";
import { FakeApi } from "./support/fake-api";
import { FakeNative, type MemoryFile } from "./support/fake-native";
import { useQuietFakeClock } from "./support/quiet-clock";
import { recorder, watchToasts } from "./support/recorder";

// The end of a run: the completion, its mark, and the file the chunks were
// read from as it is when the run completes.
const MiB = 1048576;
const path = "/media/clip.mov";
const recordedTime = 1_700_000_000_000;
const sizeChanged = (was: number, now: number) =>
  `File validation failed: File size changed: was ${was} bytes, now ${now} bytes. ` +
  "File may have been modified while paused.";

let api: FakeApi;
let native: FakeNative;
let file: MemoryFile;
let toasts: ReturnType<typeof watchToasts>;

beforeEach(() => {
  useQuietFakeClock();
  api = new FakeApi();
  native = new FakeNative();
  toasts = watchToasts();
  native.hooks.set("upload_chunk_from_handle", (args) => Promise.resolve({ etag: `etag-${String(args.offset)}` }));
  native.hooks.set("upload_chunk_to_url", (args) => Promise.resolve({ etag: `etag-${String(args.offset)}` }));
});
afterEach(() => {
  toasts.stop();
  vi.useRealTimers();
});

function setFile(size: number, mtimeMs = recordedTime) {
  file = { bytes: new Uint8Array(size), mtimeMs };
  native.files.set(path, file);
}

function item(fileSize: number, overrides: Partial<UploadItem> = {}): UploadItem {
  return {
    id: "t-1",
    fileName: "clip.mov",
    filePath: path,
    fileSize,
    projectId: "p1",
    folderId: null,
    totalChunks: Math.ceil(fileSize / (10 * MiB)),
    chunksCompleted: 0,
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

// A held upload whose completion an earlier run sent; its answer was never seen.
const sentBefore = (fileSize: number) =>
  item(fileSize, {
    uploadId: "up-held",
    completionSentFor: "up-held",
    completedChunks: [0],
    fileMtimeMs: recordedTime,
    fileMtimeRecorded: true,
  });

async function run(upload: UploadItem, saveNow?: () => Promise<boolean>) {
  const record = recorder(upload);
  const box: { service?: UploadService } = {};
  const service = new UploadService("http://api.test", "secret-token", record.onUpdate, { fetch: api.fetch, saveNow });
  box.service = service;
  const done = service.uploadFile(upload, native.invoke);
  await vi.advanceTimersByTimeAsync(60_000);
  await done;
  return { record, service };
}

// Runs `change` when the validation is asked for the `call`th time.
function onValidation(call: number, change: () => void) {
  native.hooks.set("validate_file_for_upload", (_args, n) => {
    if (n === call) change();
    return undefined;
  });
}

describe("the completion mark", () => {
  it("is not left by a run paused while the file is checked before completing", async () => {
    setFile(5);
    const box: { service?: UploadService } = {};
    // The first validation records the time, the second is the check before completing.
    onValidation(2, () => box.service?.pause());
    const record = recorder(item(5));
    const service = new UploadService("http://api.test", "secret-token", record.onUpdate, { fetch: api.fetch });
    box.service = service;
    await service.uploadFile(item(5), native.invoke);
    expect(api.count("complete")).toBe(0);
    expect(record.state).toMatchObject({ status: "paused", uploadId: "up-1" });
    expect(record.patches.filter((patch) => patch.completionSentFor !== undefined)).toEqual([]);

    // Nothing was completed: an upload gone meanwhile is replaced by itself.
    native.hooks.delete("validate_file_for_upload");
    api.handlers.set("completed-chunks", () => ({ status: 404, body: { error: "Upload not found" } }));
    const next = await run({ ...record.state, status: "pending" });
    expect(api.count("initiate")).toBe(2);
    expect(next.record.state.status).toBe("processing");
  });

  it.each([
    ["worked", () => Promise.resolve(true), false],
    ["failed", () => Promise.resolve(false), true],
    ["threw", () => Promise.reject(new Error("disk gone")), true],
  ])("is saved before the completion goes; when the save %s the completion still goes", async (_n, save, logged) => {
    setFile(5);
    const order: string[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    api.handlers.set("complete", () => {
      order.push("complete sent");
      return { status: 200, body: { success: true } };
    });
    const saveNow = () => {
      order.push(`saved with ${String(state().completionSentFor)}`);
      return save();
    };
    const record = recorder(item(5));
    const state = () => record.state;
    const service = new UploadService("http://api.test", "secret-token", record.onUpdate, {
      fetch: api.fetch,
      saveNow,
    });
    const done = service.uploadFile(item(5), native.invoke);
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(order).toEqual(["saved with up-1", "complete sent"]);
    expect(record.state).toMatchObject({ status: "processing", completionSentFor: "up-1" });
    const lines = errors.mock.calls.map((call) => call.slice(2).join(" "));
    const unsaved = lines.filter((line) => line.includes("could not be saved"));
    expect(unsaved).toEqual(
      logged ? ["[Complete] The completion mark of up-1 could not be saved; completing anyway"] : [],
    );
  });

  it("is taken back when the run is paused while it is being saved, and no completion goes", async () => {
    setFile(5);
    let release: (saved: boolean) => void = () => undefined;
    const saving = new Promise<boolean>((resolve) => {
      release = resolve;
    });
    const record = recorder(item(5));
    const service = new UploadService("http://api.test", "secret-token", record.onUpdate, {
      fetch: api.fetch,
      saveNow: () => saving,
    });
    const done = service.uploadFile(item(5), native.invoke);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(record.state.completionSentFor).toBe("up-1");
    service.pause();
    release(true);
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(api.count("complete")).toBe(0);
    expect(record.state.status).toBe("paused");
    expect(record.state.completionSentFor).toBeUndefined();
  });

  // Only the run that sets a mark may take it back: this one did not set it.
  it("set by an earlier run is not set again, so a pause in a save cannot take it back", async () => {
    setFile(5);
    api.handlers.set("completed-chunks", () => ({ status: 200, body: { data: { completedChunkIndexes: [0] } } }));
    const box: { service?: UploadService } = {};
    let saves = 0;
    const record = recorder(sentBefore(5));
    const service = new UploadService("http://api.test", "secret-token", record.onUpdate, {
      fetch: api.fetch,
      saveNow: () => {
        saves += 1;
        box.service?.pause();
        return Promise.resolve(true);
      },
    });
    box.service = service;
    const done = service.uploadFile(sentBefore(5), native.invoke);
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(saves).toBe(0);
    expect(record.state).toMatchObject({ status: "processing", completionSentFor: "up-held" });
  });

  it("stays once the completion went, though the run is stopped while it is on its way", async () => {
    setFile(5);
    const box: { service?: UploadService } = {};
    api.handlers.set("complete", () => {
      box.service?.pause();
      return new Promise<never>(() => undefined);
    });
    const record = recorder(item(5));
    const service = new UploadService("http://api.test", "secret-token", record.onUpdate, {
      fetch: api.fetch,
      saveNow: () => Promise.resolve(true),
    });
    box.service = service;
    const done = service.uploadFile(item(5), native.invoke);
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(api.count("complete")).toBe(1);
    expect(record.state).toMatchObject({ status: "paused", uploadId: "up-1", completionSentFor: "up-1" });

    // The platform may have made the video: an upload gone since is not replaced.
    api.handlers.delete("complete");
    api.handlers.set("completed-chunks", () => ({ status: 404, body: { error: "Upload not found" } }));
    const next = await run({ ...record.state, status: "pending" });
    expect(next.record.state).toMatchObject({ status: "unconfirmed", error: completionUnconfirmedText });
    expect(api.count("initiate")).toBe(1);
  });
});

// The platform may have made the video of an upload whose completion was
// sent: the user decides whether to send the file again.
describe("after a completion was sent, no new upload starts by itself", () => {
  it.each([
    [
      "the file changed before completing",
      () => {
        onValidation(2, () => {
          file.mtimeMs += 1_000;
        });
      },
    ],
    [
      "the held file is gone at the resume",
      () => {
        native.files.delete(path);
      },
    ],
    [
      "the held file was modified at the resume",
      () => {
        file.mtimeMs += 1_000;
      },
    ],
    [
      "the held upload is gone at the resume",
      () => {
        api.handlers.set("completed-chunks", () => ({ status: 404, body: { error: "Upload not found" } }));
      },
    ],
  ])("when %s", async (_n, change) => {
    setFile(5);
    api.handlers.set("completed-chunks", () => ({ status: 200, body: { data: { completedChunkIndexes: [0] } } }));
    change();
    const { record } = await run(sentBefore(5));
    expect(record.state).toMatchObject({ status: "unconfirmed", error: completionUnconfirmedText, autoResume: false });
    expect(native.count("abort_upload")).toBe(0);
    expect(api.count("initiate")).toBe(0);
    expect(api.count("complete")).toBe(0);
  });
});

describe("completing from the handle", () => {
  const fifteen = 15 * MiB;
  const moved = () => {
    native.files.delete(path);
  };

  it.each([
    ["moved away", "processing", undefined, moved],
    [
      "moved away, then rewritten under its new name",
      "pending",
      "File modified during upload. Retrying automatically…",
      () => {
        moved();
        file.mtimeMs += 4;
      },
    ],
    [
      "moved away, then appended to",
      "failed",
      sizeChanged(fifteen, fifteen + 1),
      () => {
        moved();
        file.bytes = new Uint8Array(fifteen + 1);
      },
    ],
  ])("every chunk read through it, the file %s ends %s", async (_n, status, error, change) => {
    setFile(fifteen);
    onValidation(2, change);
    const { record } = await run(item(fifteen));
    expect(record.state.status).toBe(status);
    expect(record.state.error).toBe(error);
    expect(api.count("complete")).toBe(status === "processing" ? 1 : 0);
  });

  it.each([
    ["no handle could be opened", {}, true],
    ["its chunks were partly sent by an earlier run", { uploadId: "up-held", completedChunks: [0] }, false],
  ])("is not done when %s: a file moved away fails", async (_n, fields, byPath) => {
    setFile(fifteen);
    if (byPath) native.hooks.set("open_upload_file", () => Promise.reject("Permission denied (os error 13)"));
    api.handlers.set("completed-chunks", () => ({ status: 200, body: { data: { completedChunkIndexes: [0] } } }));
    const held = "uploadId" in fields;
    onValidation(2, moved);
    const { record } = await run(item(fifteen, { ...fields, fileMtimeMs: recordedTime, fileMtimeRecorded: true }));
    expect(native.count(byPath ? "upload_chunk_to_url" : "upload_chunk_from_handle")).toBe(held ? 1 : 2);
    expect(record.state).toMatchObject({ status: "failed", error: `File validation failed: File not found: ${path}` });
    expect(api.count("complete")).toBe(0);
  });
});

describe("the item handed to a run", () => {
  it("is never written to: the run changes its own copy and reports patches", async () => {
    setFile(25 * MiB + 1, recordedTime + 1_000);
    api.handlers.set("completed-chunks", () => ({ status: 200, body: { data: { completedChunkIndexes: [0, 1] } } }));
    const handed = item(25 * MiB + 1, {
      uploadId: "up-held",
      completedChunks: [0, 1],
      fileMtimeMs: recordedTime,
      fileMtimeRecorded: true,
    });
    const before = structuredClone(handed);
    const { record } = await run(handed);
    expect(native.count("abort_upload")).toBe(1);
    expect(record.state).toMatchObject({ status: "processing", uploadId: "up-1" });
    expect(handed).toEqual(before);
  });
});
