// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadJob, DownloadPatch } from "../../src/transfers/types";
import { DownloadService } from "../../src/transfers/downloads/download-service";
import { FakeApi, type FakeAnswer } from "./support/fake-api";
import { FakeNative } from "./support/fake-native";
import { useQuietFakeClock } from "./support/quiet-clock";
import { recorder, watchToasts } from "./support/recorder";

let api: FakeApi;
let native: FakeNative;
let toasts: ReturnType<typeof watchToasts>;

beforeEach(() => {
  useQuietFakeClock();
  api = new FakeApi(1000);
  native = new FakeNative();
  native.hooks.set("start_download_transfer", () => Promise.resolve(null));
  native.hooks.set("pause_download", () => Promise.resolve(null));
  toasts = watchToasts();
});
afterEach(() => {
  toasts.stop();
  vi.useRealTimers();
});

function job(overrides: Partial<DownloadJob> = {}): DownloadJob {
  return {
    id: "v1",
    videoId: "v1",
    fileName: "clip.mp4",
    filename: "clip.mp4",
    relativePath: "clip.mp4",
    rootName: "Project",
    folderId: null,
    sizeBytes: "0",
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

function downloadAnswers(...answers: (string | Record<string, unknown>)[]) {
  native.hooks.set("download_file_resumable", (_args, call) => {
    const answer = answers[Math.min(call, answers.length) - 1];
    return typeof answer === "string" ? Promise.reject(answer) : Promise.resolve(answer);
  });
}

function start(downloadJob: DownloadJob) {
  const record = recorder<DownloadJob>(downloadJob);
  const service = new DownloadService("http://api.test", "secret-token", record.onUpdate, { fetch: api.fetch });
  const outcome = service.startDownload(downloadJob, native.invoke, "/downloads/Project/clip.mp4");
  return { record, service, outcome };
}

const errorsOf = (patches: DownloadPatch[]) => patches.map((patch) => patch.error).filter(Boolean);
const completed = { expectedSize: 1000, finalSize: 1000, status: "completed" };

describe("DownloadService", () => {
  it("takes the job's size without asking the storage and answers the sizes", async () => {
    api.storageSize = 0;
    downloadAnswers(completed);
    const { record, outcome } = start(job({ expectedSizeBytes: 1000, overwrite: true }));
    await vi.advanceTimersByTimeAsync(10);
    await expect(outcome).resolves.toEqual({ finalSize: 1000, expectedSize: 1000 });
    expect(api.count("size") + api.count("head")).toBe(0);
    expect(record.patches[0]).toMatchObject({ status: "downloading", expectedSizeBytes: 1000, autoResume: true });
    expect(native.callsOf("download_file_resumable")).toEqual([
      { url: "https://storage.test/v1", localPath: "/downloads/Project/clip.mp4", videoId: "v1", overwrite: true },
    ]);
    expect(native.calls.map((call) => call.cmd)).toEqual(["start_download_transfer", "download_file_resumable"]);
    const logged = vi.mocked(console.log).mock.calls;
    expect(logged.length).toBeGreaterThan(3);
    for (const args of logged) {
      expect(args.slice(0, 2)).toEqual(["%c[DownloadService]", "color: #3b82f6; font-weight: bold"]);
      expect(JSON.stringify(args)).not.toContain("secret-token");
    }
  });

  it("asks the storage for the size on the first attempt only, with the method the link is signed for", async () => {
    api.storageSize = 0;
    api.handlers.set("size", () => ({ status: 206, headers: { "content-range": "bytes 0-0/2048" } }));
    downloadAnswers("error sending request: connection reset", { status: "completed" });
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(5_000);
    await expect(outcome).resolves.toEqual({ finalSize: 0, expectedSize: 0 });
    expect(api.count("size")).toBe(1);
    expect(api.count("head")).toBe(0);
    expect(api.requests.find((request) => request.range !== null)).toMatchObject({
      method: "GET",
      url: "https://storage.test/v1",
      range: "bytes=0-0",
      auth: null,
    });
    const starts = record.patches.filter((patch) => patch.lastUpdated !== undefined);
    expect(starts[0]?.expectedSizeBytes).toBe(2048);
    expect(starts[1]).not.toHaveProperty("expectedSizeBytes");
    expect(native.callsOf("download_file_resumable")[0]).not.toHaveProperty("overwrite");
  });

  it.each<{ name: string; answer: FakeAnswer; size: number }>([
    { name: "a range's total", answer: { status: 206, headers: { "content-range": "bytes 0-0/2048" } }, size: 2048 },
    { name: "a store ignoring the range", answer: { status: 200, headers: { "content-length": "2048" } }, size: 2048 },
    { name: "an unknown total", answer: { status: 206, headers: { "content-range": "bytes 0-0/*" } }, size: 0 },
    {
      name: "a refusal",
      answer: { status: 403, headers: { "content-length": "2048", "content-range": "bytes 0-0/2048" } },
      size: 0,
    },
  ])("learns the size from $name", async ({ answer, size }) => {
    api.storageSize = 0;
    api.handlers.set("size", () => answer);
    downloadAnswers({ status: "completed", finalSize: 2048 });
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(10);
    await expect(outcome).resolves.toEqual({ finalSize: 2048, expectedSize: size });
    expect(record.patches[0]?.expectedSizeBytes).toBe(size === 0 ? undefined : size);
  });

  it("gives the size question up after 10 s and downloads without an expected size", async () => {
    api.storageSize = 0;
    api.handlers.set("size", () => new Promise(() => undefined));
    downloadAnswers({ status: "completed", finalSize: 4096 });
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(9_900);
    expect(native.count("download_file_resumable")).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    await expect(outcome).resolves.toEqual({ finalSize: 4096, expectedSize: 0 });
    expect(record.patches[0]).not.toHaveProperty("expectedSizeBytes");
    expect(vi.mocked(console.log).mock.calls.map((args): unknown => args[2])).toContain(
      "[HEAD] Size check skipped (HEAD not supported on this URL)",
    );
  });

  it("fetches a fresh link after a 403 on attempts 1 to 3 and fails on the fourth", async () => {
    downloadAnswers("Server returned 403 Forbidden");
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(2_900);
    expect(api.count("downloads")).toBe(3);
    await vi.advanceTimersByTimeAsync(200);
    await outcome;
    expect(errorsOf(record.patches)).toEqual([
      "Refreshing download link... (attempt 2)",
      "Refreshing download link... (attempt 3)",
      "Refreshing download link... (attempt 4)",
      "Server returned 403 Forbidden",
    ]);
    expect(api.count("downloads")).toBe(4);
    expect(record.state).toMatchObject({ status: "failed", retryCount: 3, autoResume: false });
    expect(toasts.seen).toEqual(["Download failed: Server returned 403 Forbidden"]);
  });

  it("backs off a busy server over ten attempts and then fails", async () => {
    downloadAnswers("Server returned 503 Service Unavailable");
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(400_000);
    await outcome;
    const seconds = [2, 4, 8, 16, 32, 60, 60, 60, 60];
    expect(errorsOf(record.patches)).toEqual([
      ...seconds.map((s, i) => `Server busy, retrying in ${s}s (attempt ${i + 2}/10)`),
      "Server returned 503 Service Unavailable",
    ]);
    expect(native.count("download_file_resumable")).toBe(10);
    expect(record.state).toMatchObject({ status: "failed", retryCount: 9 });
  });

  it.each([
    [undefined, "pending", 1, 3000],
    [4, "pending", 5, 48000],
    [5, "paused", 6, undefined],
  ])("after network retries with autoRestartCount %s the item is %s", async (restarts, status, count, delay) => {
    downloadAnswers("error sending request: operation timed out");
    const { record, outcome } = start(job({ autoRestartCount: restarts }));
    await vi.advanceTimersByTimeAsync(400_000);
    const endedAt = Date.now();
    await outcome;
    const patches = errorsOf(record.patches);
    expect(patches.slice(0, 9).every((text) => text?.startsWith("Network error, retrying in"))).toBe(true);
    expect(record.state).toMatchObject({ status, autoRestartCount: count, retryCount: 9, speed: 0 });
    if (delay === undefined) {
      expect(record.state).toMatchObject({ error: "Network issue — tap to resume", autoResume: false });
      expect(record.state.retryAt).toBeUndefined();
    } else {
      expect(record.state.error).toBe("Network issue — restarting automatically…");
      expect((record.state.retryAt ?? 0) - endedAt).toBeGreaterThan(delay - 400_000);
      expect(record.state.retryAt).toBeLessThanOrEqual(endedAt + delay);
    }
    expect(toasts.seen).toEqual([]);
  });

  it("schedules a restart when 429 lasts through every attempt", async () => {
    downloadAnswers("Server returned 429 Too Many Requests");
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(400_000);
    await outcome;
    expect(errorsOf(record.patches)[0]).toBe("Server busy, retrying in 2s (attempt 2/10)");
    expect(record.state).toMatchObject({ status: "pending", autoRestartCount: 1 });
  });

  it("fails a size mismatch at once even when the size holds a status's digits", async () => {
    downloadAnswers("File size mismatch: expected 15030 bytes, got 5030 bytes");
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(10);
    await outcome;
    expect(native.count("download_file_resumable")).toBe(1);
    expect(record.state).toMatchObject({ status: "failed", retryCount: 0 });
  });

  it("ends a 32 s wait with the paused patch within 250 ms of a cancel", async () => {
    downloadAnswers("Server returned 502 Bad Gateway");
    const { record, service, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(2_000 + 4_000 + 8_000 + 16_000 + 5_000);
    expect(record.state.error).toBe("Server busy, retrying in 32s (attempt 6/10)");
    service.cancel();
    await vi.advanceTimersByTimeAsync(250);
    expect(record.state).toMatchObject({ status: "paused", autoResume: false, speed: 0 });
    await outcome;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.count("download_file_resumable")).toBe(5);
  });

  it("aborts a link lookup in flight on cancel", async () => {
    api.handlers.set("downloads", () => new Promise(() => undefined));
    const { record, service, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(100);
    expect(service.abortControllers.size).toBe(1);
    service.cancel();
    await vi.advanceTimersByTimeAsync(10);
    await expect(outcome).resolves.toBeUndefined();
    expect(record.state.status).toBe("paused");
    expect(native.count("download_file_resumable")).toBe(0);
  });

  it("answers a cancel after start_download_transfer with pause_download", async () => {
    const box: { service?: DownloadService } = {};
    native.hooks.set("start_download_transfer", () => {
      box.service?.cancel();
      return Promise.resolve(null);
    });
    const { record, service, outcome } = start(job());
    box.service = service;
    await vi.advanceTimersByTimeAsync(10);
    await outcome;
    expect(native.calls.map((call) => call.cmd)).toEqual(["start_download_transfer", "pause_download"]);
    expect(record.state.status).toBe("paused");
  });

  it("reports a paused native result as paused", async () => {
    downloadAnswers({ status: "paused" });
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(10);
    await expect(outcome).resolves.toBeUndefined();
    expect(record.state).toMatchObject({ status: "paused", autoResume: false });
  });

  it("judges a failed link lookup by its text", async () => {
    api.handlers.set("downloads", () => ({ status: 404, body: { error: "Video not found" } }));
    const { record, outcome } = start(job());
    await vi.advanceTimersByTimeAsync(10);
    await outcome;
    expect(api.count("downloads")).toBe(1);
    expect(record.state).toMatchObject({ status: "failed", error: "Video not found" });
    expect(api.requests[0]?.auth).toBe("Bearer secret-token");
  });
});
