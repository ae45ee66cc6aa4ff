// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  downloadItem,
  settle,
  uploadItem,
  startOnFakeTime,
  stopOnFakeTime,
  type Harness,
} from "./support/queue-harness";

let h: Harness;

beforeEach(async () => {
  h = await startOnFakeTime();
});
afterEach(async () => {
  await stopOnFakeTime(h);
});

const ids = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i + 1}`);

describe.each([
  {
    direction: "uploads",
    add: (keys: string[]) => {
      h.queue.addUploads(keys.map((id) => uploadItem(id)));
    },
    live: () => h.services.liveUploads(),
    waitUntil: (retryAt: number) => {
      h.queue.patchUpload("later", { status: "pending", retryAt });
    },
  },
  {
    direction: "downloads",
    add: (keys: string[]) => {
      h.queue.addDownloads(keys.map((id) => downloadItem(id)));
    },
    live: () => h.services.liveDownloads(),
    waitUntil: (retryAt: number) => {
      h.queue.patchDownload("later", { status: "pending", retryAt });
    },
  },
])("the $direction scheduler", ({ add, live, waitUntil }) => {
  it("starts three of five pending items, and the fourth only when one of them ends", async () => {
    add(ids("a", 5));
    await settle();
    expect(live().map((run) => run.key)).toEqual(["a1", "a2", "a3"]);
    await live()[1]?.end();
    expect(live().map((run) => run.key)).toEqual(["a1", "a3", "a4"]);
  });

  it("passes over an item due in 10 s and starts it when its time comes", async () => {
    add(["later"]);
    await settle();
    await live()[0]?.end();
    // The run ended waiting for a restart, as a driver reports it.
    waitUntil(Date.now() + 10_000);
    await vi.advanceTimersByTimeAsync(9_990);
    expect(live()).toEqual([]);
    await vi.advanceTimersByTimeAsync(20);
    expect(live().map((run) => run.key)).toEqual(["later"]);
  });
});

describe("the retry timer", () => {
  it("waits at least 25 ms for a restart due in 5 ms", async () => {
    h.queue.addDownloads([downloadItem("v1", { retryAt: Date.now() + 5 })]);
    await vi.advanceTimersByTimeAsync(24);
    expect(h.services.liveDownloads()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1"]);
  });
});

describe("the retry timer when the wall clock steps back", () => {
  it("fires before the restart is due and sets itself again", async () => {
    const due = Date.now() + 10_000;
    h.queue.addDownloads([downloadItem("v1", { retryAt: due })]);
    await vi.advanceTimersByTimeAsync(5_000);
    vi.setSystemTime(Date.now() - 6_000);
    // The timer fires 10 s after it was set, when the wall clock reads 6 s short.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.services.liveDownloads()).toEqual([]);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1"]);
  });
});

describe("a stored download without a target path", () => {
  it.each([
    ["plain names", { rootName: "Launch", relativePath: "Day 1/a.mp4" }, "/downloads/Launch/Day 1/a.mp4"],
    ["names that climb", { rootName: "../up", relativePath: "../../etc/a.mp4" }, "/downloads/up/etc/a.mp4"],
    ["no name left", { rootName: "Launch", relativePath: "..", filename: "" }, "/downloads/Launch/v1"],
  ])("is written inside the download root: %s", async (_name, fields, expected) => {
    const item = downloadItem("v1", fields);
    delete item.localPath;
    h.queue.addDownloads([item]);
    await settle();
    expect(h.services.download("v1").localPath).toBe(expected);
    expect(h.download("v1").localPath).toBe(expected);
  });
});

describe("Upload all pending", () => {
  it("starts six pending uploads at once, restart times notwithstanding", async () => {
    h.session.update({ sessionToken: "" });
    h.queue.addUploads(ids("u", 6).map((id) => uploadItem(id, { retryAt: Date.now() + 60_000 })));
    h.session.update({ sessionToken: "tok" });
    h.queue.handleUploadAllPending();
    await settle();
    expect(h.services.liveUploads()).toHaveLength(6);
  });
});

describe("the online event", () => {
  it("makes waiting items that resume by themselves due at once, and leaves the others", async () => {
    const later = Date.now() + 5 * 60_000;
    h.queue.addUploads([
      uploadItem("auto", { retryAt: later, autoResume: true, error: "Network issue" }),
      uploadItem("manual", { retryAt: later, error: "Network issue" }),
    ]);
    h.queue.addDownloads([downloadItem("v1", { retryAt: later, autoResume: true })]);
    h.goOnline();
    await settle();
    expect(h.upload("auto")).toMatchObject({ status: "uploading", error: "Connection restored — resuming…" });
    expect(h.upload("auto").retryAt).toBeUndefined();
    expect(h.upload("manual")).toMatchObject({ status: "pending", retryAt: later, error: "Network issue" });
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1"]);
  });
});

describe("runs that overlap", () => {
  it("lets a download resumed right after its pause wait for the stopped run, whose late patches count for nothing", async () => {
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    const first = h.services.download("v1");
    h.queue.pauseDownload(h.download("v1"));
    expect(first.cancelled).toBe(true);
    h.queue.requeueDownload(h.download("v1"));
    await settle();
    expect(h.services.downloads).toHaveLength(1);
    expect(h.download("v1").status).toBe("pending");

    first.report({ status: "paused", speed: 0, eta: 0, autoResume: false });
    await first.end();
    expect(h.download("v1").status).toBe("downloading");
    const second = h.services.download("v1");
    await second.end({ finalSize: 1000, expectedSize: 1000 });
    await settle();
    expect(h.download("v1")).toMatchObject({ status: "completed", progress: 100 });
  });

  it("keeps a stopped upload's slot until its run has ended, and keeps what it reports of the platform", async () => {
    h.queue.addUploads(ids("u", 4).map((id) => uploadItem(id)));
    await settle();
    const first = h.services.upload("u1");
    h.queue.pauseUpload("u1");
    expect(first.paused).toBe(true);
    expect(h.native.callsOf("pause_upload")).toEqual([{ transferId: "u1" }]);
    h.queue.resumeUpload(h.upload("u1"));
    await settle();
    expect(h.services.liveUploads().map((run) => run.key)).toEqual(["u1", "u2", "u3"]);

    first.report({ status: "paused", uploadId: "up-1", completedChunks: [0], uploadedBytes: 10, autoResume: false });
    expect(h.upload("u1")).toMatchObject({
      status: "pending",
      autoResume: true,
      uploadId: "up-1",
      completedChunks: [0],
    });
    await first.end();
    // The slot went back to u1, the first pending item in list order.
    expect(h.services.liveUploads().map((run) => run.key)).toEqual(["u2", "u3", "u1"]);
    expect(h.upload("u4").status).toBe("pending");
  });

  // Only the run that sends a completion marks it, before it is stopped.
  it("takes no completion mark from a stopped upload's run, only the taking back of its own", async () => {
    h.queue.addUploads(ids("u", 2).map((id) => uploadItem(id)));
    await settle();
    const [first, second] = [h.services.upload("u1"), h.services.upload("u2")];
    h.queue.pauseUpload("u1");
    first.report({ uploadId: "up-1", completionSentFor: "up-1" });
    expect(h.upload("u1").uploadId).toBe("up-1");
    expect(h.upload("u1").completionSentFor).toBeUndefined();

    second.report({ uploadId: "up-2", completionSentFor: "up-2" });
    h.queue.pauseUpload("u2");
    second.report({ status: "paused", completionSentFor: undefined });
    expect(h.upload("u2")).toMatchObject({ status: "paused", uploadId: "up-2" });
    expect(h.upload("u2").completionSentFor).toBeUndefined();
  });

  it("writes the lists at once when a run asks, with what it reported last", async () => {
    h.queue.addUploads([uploadItem("u1")]);
    await settle();
    const run = h.services.upload("u1");
    run.report({ uploadId: "up-1", completionSentFor: "up-1" });
    const saves = h.native.savedStates().length;
    await expect(run.hooks?.saveNow()).resolves.toBe(true);
    expect(h.native.savedStates()).toHaveLength(saves + 1);
    expect(h.native.savedStates().at(-1)?.uploads).toMatchObject([{ id: "u1", completionSentFor: "up-1" }]);
    h.native.answers.set("save_download_state", () => {
      throw "Disk full";
    });
    run.report({ chunksCompleted: 1 });
    await expect(run.hooks?.saveNow()).resolves.toBe(false);
  });

  it("never runs more than three downloads while paused runs wind down after Pause All and Resume All", async () => {
    h.queue.addDownloads(ids("v", 5).map((id) => downloadItem(id)));
    await settle();
    await h.queue.handlePauseAllDownloads();
    h.queue.handleResumeAllDownloads();
    await settle();
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1", "v2", "v3"]);
    for (const run of h.services.liveDownloads()) expect(run.cancelled).toBe(true);
    await h.services.download("v2").end();
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1", "v3", "v2"]);
    expect(h.services.liveDownloads()).toHaveLength(3);
  });

  it("does not mark completed a download that finished while the user had paused it", async () => {
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    h.queue.pauseDownload(h.download("v1"));
    await h.services.download("v1").end({ finalSize: 1000, expectedSize: 1000 });
    expect(h.download("v1")).toMatchObject({ status: "paused", autoResume: false });
  });

  it("pauses items that have no run without failing", () => {
    h.session.update({ sessionToken: "" });
    h.queue.addDownloads([downloadItem("v1")]);
    h.queue.addUploads([uploadItem("u1")]);
    expect(() => {
      h.queue.pauseDownload(h.download("v1"));
      h.queue.pauseUpload("u1");
    }).not.toThrow();
    expect(h.download("v1").status).toBe("paused");
    expect(h.upload("u1").status).toBe("paused");
  });
});
