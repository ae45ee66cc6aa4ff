// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { noProgressText } from "../../../src/transfers/queue/download-speed";
import { downloadItem, MiB, settle, startOnFakeTime, stopOnFakeTime, type Harness } from "./support/queue-harness";

let h: Harness;

beforeEach(async () => {
  h = await startOnFakeTime();
});
afterEach(async () => {
  await stopOnFakeTime(h);
});

// Starts v1's run and its attempt, as the driver does.
async function startAttempt(overrides: Parameters<typeof downloadItem>[1] = {}) {
  h.queue.addDownloads([downloadItem("v1", overrides)]);
  await settle();
  const run = h.services.download("v1");
  run.report({ status: "downloading", autoResume: true, lastUpdated: Date.now() });
  return run;
}

// One event every 250 ms, `perEvent` bytes each, from `from` bytes on.
async function stream(events: number, perEvent: number, from = 0, totalBytes = 100 * MiB) {
  const speeds: (number | undefined)[] = [];
  for (let i = 1; i <= events; i++) {
    await vi.advanceTimersByTimeAsync(250);
    const downloadedBytes = from + i * perEvent;
    h.progress({ videoId: "v1", progress: (downloadedBytes / totalBytes) * 100, downloadedBytes, totalBytes });
    speeds.push(h.download("v1").speed);
  }
  return speeds;
}

describe("download progress", () => {
  it("reads 4 MiB/s from the attempt's start at 0.5 s and at every later sample", async () => {
    await startAttempt({ downloadedBytes: 0 });
    const speeds = await stream(6, MiB);
    expect(speeds[0] ?? 0).toBe(0);
    expect(speeds.slice(1)).toEqual([4 * MiB, 4 * MiB, 4 * MiB, 4 * MiB, 4 * MiB]);
    expect(h.download("v1").eta).toBeCloseTo((100 * MiB - 6 * MiB) / (4 * MiB));
  });

  it.each([
    ["unknown", {}],
    ["as the disk holds them", { downloadedBytes: 60 * MiB }],
    ["behind the disk by a save", { downloadedBytes: 20 * MiB }],
  ])("measures a resumed partial file from the bytes it starts with, its count %s", async (_name, overrides) => {
    await startAttempt(overrides);
    const speeds = await stream(8, MiB, 60 * MiB);
    for (const speed of speeds) {
      expect(Number.isNaN(speed ?? 0)).toBe(false);
      expect(speed ?? 0).toBeLessThanOrEqual(4 * MiB);
    }
    expect(speeds.at(-1)).toBe(4 * MiB);
  });

  it("gives no time left when the total is unknown", async () => {
    await startAttempt({ downloadedBytes: 0 });
    await stream(4, MiB, 0, 0);
    expect(h.download("v1").speed).toBeGreaterThan(0);
    expect(h.download("v1").eta).toBe(0);
  });

  it("leaves the list alone for an event of a video that is not listed", async () => {
    await startAttempt();
    const before = h.queue.getSnapshot();
    h.progress({ videoId: "other", progress: 1, downloadedBytes: 1, totalBytes: 2 });
    expect(h.queue.getSnapshot()).toBe(before);
  });
});

describe("the download watchdog", () => {
  it("marks a running download silent for 45 s once, and the next event clears the mark", async () => {
    await startAttempt({ downloadedBytes: 0 });
    await stream(2, MiB);
    const marks: (string | undefined)[] = [];
    h.queue.subscribe(() => marks.push(h.download("v1").error));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.download("v1")).toMatchObject({ speed: 0, eta: 0, error: noProgressText });
    expect(marks.filter((error) => error === noProgressText)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(marks).toHaveLength(1);
    h.progress({ videoId: "v1", progress: 3, downloadedBytes: 3 * MiB, totalBytes: 100 * MiB });
    expect(h.download("v1").error).toBeUndefined();
  });

  it("leaves a verification in progress alone", async () => {
    h.queue.addDownloads([downloadItem("v1", { status: "completed", progress: 100, lastUpdated: Date.now() })]);
    h.queue.patchDownload("v1", { status: "downloading", error: "Verifying...", speed: 0, eta: 0 });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.download("v1").error).toBe("Verifying...");
  });
});
