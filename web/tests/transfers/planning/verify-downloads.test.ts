import { beforeEach, describe, expect, it } from "vitest";
import { createTransferPlanner } from "../../../src/transfers/queue/planning/transfer-planner";
import type { DownloadItem } from "../../../src/transfers/types";
import { linkRoute, on, plannerHarness, quietConsole } from "./support/planner-harness";

const completed = (videoId: string, localPath?: string): DownloadItem => ({
  videoId,
  filename: `${videoId}.mp4`,
  relativePath: `${videoId}.mp4`,
  rootName: "Launch",
  folderId: null,
  localPath,
  sizeBytes: "900",
  progress: 100,
  status: "completed",
  speed: 5,
  eta: 3,
  error: "old text",
  downloadUrl: "https://old",
});

function setUp(verdict: (args: Record<string, unknown>) => Promise<unknown>, routes = [linkRoute]) {
  const harness = plannerHarness({ routes, downloads: [completed("v1", "/dl/Launch/v1.mp4")] });
  harness.native.set("verify_download_file", (_cmd, args = {}) => verdict(args));
  return { ...harness, planner: createTransferPlanner(harness.deps) };
}

const verdict = (status: string, message: string) => () =>
  Promise.resolve({ status, message, actualSize: 1, expectedSize: 2 });

beforeEach(quietConsole);

describe("verifyDownload", () => {
  it.each([
    [
      "complete",
      verdict("complete", "File verified complete"),
      { status: "completed", progress: 100, error: undefined },
    ],
    [
      "incomplete",
      verdict("incomplete", "Incomplete: 450 of 900 bytes"),
      { status: "pending", downloadUrl: undefined, error: undefined, lastUpdated: 0 },
    ],
    [
      "missing",
      verdict("missing", "File does not exist on disk"),
      { status: "pending", downloadUrl: undefined, lastUpdated: 0 },
    ],
    ["empty", verdict("empty", "File is empty"), { status: "failed", error: "File is empty" }],
    [
      "oversized",
      verdict("oversized", "Oversized: 950 vs 900 bytes"),
      { status: "failed", error: "Oversized: 950 vs 900 bytes" },
    ],
    [
      "a command that fails",
      () => Promise.reject("connection refused"),
      { status: "failed", error: "Verification failed: connection refused" },
    ],
  ])("%s", async (_case, answer, expected) => {
    const { planner, byVideo } = setUp(answer);
    await planner.verifyDownload(completed("v1", "/dl/Launch/v1.mp4"));
    const item = byVideo("v1");
    expect(item).toMatchObject({ speed: 0, eta: 0 });
    for (const [key, value] of Object.entries(expected)) expect(item?.[key as keyof DownloadItem]).toBe(value);
  });

  it("a link lookup that fails is no verified file", async () => {
    const down = on("GET", /downloads$/, () => {
      throw new TypeError("Failed to fetch");
    });
    const { planner, byVideo, commands } = setUp(verdict("complete", "File verified complete"), [down]);
    await planner.verifyDownload(completed("v1", "/dl/Launch/v1.mp4"));
    expect(byVideo("v1")).toMatchObject({ status: "failed", error: "Verification failed: Failed to fetch" });
    expect(commands.filter((call) => call.cmd === "verify_download_file")).toEqual([]);
  });

  it("passes the fresh link, or null when the platform has none", async () => {
    const noLink = on("GET", /downloads$/, () => ({ body: { data: { downloads: [] } } }));
    for (const [routes, streamUrl] of [
      [[linkRoute], "https://storage.test/api/videos/v1/downloads"],
      [[noLink], null],
    ] as const) {
      const { planner, commands } = setUp(verdict("complete", "ok"), [...routes]);
      await planner.verifyDownload(completed("v1", "/dl/Launch/v1.mp4"));
      expect(commands.find((call) => call.cmd === "verify_download_file")?.args).toEqual({
        localPath: "/dl/Launch/v1.mp4",
        streamUrl,
      });
    }
  });
});

describe("handleVerifyAll", () => {
  it("verifies the completed downloads that have a path, one after another", async () => {
    const { planner, queue, native } = setUp(verdict("complete", "ok"));
    queue.update({
      downloads: [
        completed("v1", "/a"),
        { ...completed("v2", "/b"), status: "paused" },
        completed("v3"),
        completed("v4", "/d"),
      ],
    });
    let running = 0;
    const seen: string[] = [];
    native.set("verify_download_file", async (_cmd, args = {}) => {
      running++;
      expect(running).toBe(1);
      seen.push(String(args.localPath));
      await Promise.resolve();
      running--;
      return { status: "complete", message: "ok" };
    });
    await planner.handleVerifyAll();
    expect(seen).toEqual(["/a", "/d"]);
  });
});
