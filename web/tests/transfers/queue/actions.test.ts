// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadItem, UploadStatus } from "../../../src/transfers/types";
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
  h = await startOnFakeTime({ currentProject: { id: "p1" } });
});
afterEach(async () => {
  await stopOnFakeTime(h);
});

const statuses = () => h.queue.getSnapshot().downloads.map((item) => `${item.videoId}:${item.status}`);

// Lists downloads without starting them: the scheduler needs a token.
function listDownloads(items: DownloadItem[]) {
  h.session.update({ sessionToken: "" });
  h.queue.addDownloads(items);
}

describe("download actions", () => {
  it("moves a restarted failed download behind the items that are not pending and ahead of the pending ones", () => {
    listDownloads([
      downloadItem("p1"),
      downloadItem("f1", { status: "failed", error: "boom", retryCount: 4, autoRestartCount: 2 }),
      downloadItem("c1", { status: "completed" }),
      downloadItem("p2"),
    ]);
    h.queue.requeueDownload(h.download("f1"));
    expect(statuses()).toEqual(["c1:completed", "f1:pending", "p1:pending", "p2:pending"]);
    expect(h.download("f1")).toMatchObject({ retryCount: 0, autoRestartCount: 0, autoResume: true, lastUpdated: 0 });
    expect(h.download("f1").error).toBeUndefined();
  });

  it("pauses every item but the completed ones after the native pause-all, and resumes the paused and failed ones", async () => {
    listDownloads([
      downloadItem("p1"),
      downloadItem("f1", { status: "failed" }),
      downloadItem("c1", { status: "completed" }),
    ]);
    await h.queue.handlePauseAllDownloads();
    expect(h.native.commands()).toContain("pause_all_downloads");
    expect(statuses()).toEqual(["p1:paused", "f1:paused", "c1:completed"]);
    h.queue.handleResumeAllDownloads();
    expect(statuses()).toEqual(["p1:pending", "f1:pending", "c1:completed"]);
  });

  it("clears all downloads: partial files deleted, completed files kept, uploads untouched, saved at once", async () => {
    h.queue.addUploads([uploadItem("u1", { status: "paused" })]);
    listDownloads([downloadItem("p1", { status: "paused" }), downloadItem("c1", { status: "completed" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    const before = h.native.savedStates().length;
    await h.queue.handleClearAllDownloads();
    expect(h.native.callsOf("delete_download_file")).toEqual([{ path: "/downloads/Project/p1.mp4" }]);
    expect(h.queue.getSnapshot().downloads).toEqual([]);
    expect(h.upload("u1").status).toBe("paused");
    const saved = h.native.savedStates().slice(before);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ items: [], uploads: [{ id: "u1" }] });
  });

  it("removes a download: its partial file goes, a completed file stays", () => {
    listDownloads([downloadItem("p1", { status: "paused" }), downloadItem("c1", { status: "completed" })]);
    h.queue.toggleDownloadSelection("p1");
    h.queue.removeDownload("p1");
    h.queue.removeDownload("c1");
    expect(h.queue.getSnapshot().selectedDownloadIds.size).toBe(0);
    return settle().then(() => {
      expect(h.native.callsOf("delete_download_file")).toEqual([{ path: "/downloads/Project/p1.mp4" }]);
    });
  });

  it("pauses the selected downloads after their native pauses, and only them", async () => {
    h.queue.addDownloads([downloadItem("v1"), downloadItem("v2"), downloadItem("v3")]);
    await settle();
    h.queue.toggleDownloadSelection("v1");
    h.queue.toggleDownloadSelection("v3");
    await h.queue.handlePauseSelectedDownloads();
    expect(h.native.callsOf("pause_download")).toEqual([{ videoId: "v1" }, { videoId: "v3" }]);
    expect(statuses()).toEqual(["v1:paused", "v2:downloading", "v3:paused"]);
    expect(h.services.download("v1").cancelled).toBe(true);
  });
});

describe("an action that waits for the native pause", () => {
  const selectAll = () => {
    for (const videoId of ["v1", "v2", "v3", "v4"]) h.queue.toggleDownloadSelection(videoId);
  };
  it.each<[string, string, () => Promise<void>, string[]]>([
    [
      "Pause All",
      "pause_all_downloads",
      () => h.queue.handlePauseAllDownloads(),
      ["v1:paused", "v2:paused", "v3:paused", "v4:paused"],
    ],
    [
      "Pause selected",
      "pause_download",
      () => (selectAll(), h.queue.handlePauseSelectedDownloads()),
      ["v1:paused", "v2:paused", "v3:paused", "v4:paused"],
    ],
    ["Remove selected", "pause_download", () => (selectAll(), h.queue.handleRemoveSelectedDownloads()), []],
    ["Clear All", "pause_all_downloads", () => h.queue.handleClearAllDownloads(), []],
    ["sign-out", "pause_all_downloads", () => h.signOut("user"), []],
  ])("%s: a run that ends during the wait lets nothing start", async (_name, held, action, after) => {
    h.queue.addDownloads(["v1", "v2", "v3", "v4"].map((videoId) => downloadItem(videoId)));
    await settle();
    expect(h.services.liveDownloads().map((run) => run.key)).toEqual(["v1", "v2", "v3"]);
    const release = h.native.hold(held);
    const done = action();
    await settle();
    // A stopped run that was fetching its link ends at once.
    await h.services.download("v1").end();
    await settle();
    expect(h.services.downloads.map((run) => run.key)).toEqual(["v1", "v2", "v3"]);
    release();
    await done;
    await settle();
    expect(h.services.downloads.map((run) => run.key)).toEqual(["v1", "v2", "v3"]);
    expect(statuses()).toEqual(after);
  });
});

describe("a finished download", () => {
  it.each([
    ["larger than expected", { size: 1500 }, { status: "failed", error: "File incomplete: 1.5 KB of 1000 B" }],
    ["empty", { size: 0 }, { status: "failed", error: "Downloaded file is empty" }],
    ["complete", { size: 1000 }, { status: "completed", progress: 100 }],
  ])("is checked on disk: %s", async (_name, info, expected) => {
    h.native.answers.set("get_file_info", () => info);
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    await h.services.download("v1").end({ finalSize: 1000, expectedSize: 1000 });
    await settle();
    expect(h.download("v1")).toMatchObject(expected);
  });

  it("stays completed when its file cannot be examined", async () => {
    h.native.answers.set("get_file_info", () => {
      throw "Permission denied (os error 13)";
    });
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    await h.services.download("v1").end({ finalSize: 1000, expectedSize: 1000 });
    await settle();
    expect(h.download("v1").status).toBe("completed");
  });
});

describe("upload actions", () => {
  it.each<[UploadStatus, boolean]>([
    ["processing", false],
    ["completed", false],
    ["paused", true],
  ])("removing an upload that is %s aborts its server upload: %s", (status, aborts) => {
    h.session.update({ sessionToken: "" });
    h.queue.addUploads([uploadItem("u1", { status, uploadId: "up-9" })]);
    h.session.update({ sessionToken: "tok" });
    h.queue.removeUpload("u1");
    expect(h.native.callsOf("abort_upload")).toEqual(
      aborts ? [{ uploadId: "up-9", apiUrl: "https://api.test", sessionToken: "tok" }] : [],
    );
    expect(h.queue.getSnapshot().uploads).toEqual([]);
  });

  it("aborts the server upload that a removed item's run reports after the removal, once", async () => {
    h.queue.addUploads([uploadItem("u1")]);
    await settle();
    const run = h.services.upload("u1");
    h.queue.removeUpload("u1");
    expect(h.native.callsOf("abort_upload")).toEqual([]);
    run.report({ uploadId: "up-7" });
    run.report({ uploadId: "up-7", chunksCompleted: 1 });
    await run.end();
    expect(h.native.callsOf("abort_upload")).toEqual([
      { uploadId: "up-7", apiUrl: "https://api.test", sessionToken: "tok" },
    ]);
    expect(h.queue.getSnapshot().uploads).toEqual([]);
  });

  it("drops completed uploads and reloads the open folder's videos", async () => {
    h.queue.addUploads([uploadItem("u1"), uploadItem("u2")]);
    await settle();
    h.services.upload("u1").report({ status: "processing", progress: 100 });
    await h.services.upload("u1").end();
    h.queue.patchUpload("u1", { status: "completed" });
    expect(h.queue.getSnapshot().uploads.map((item) => item.id)).toEqual(["u2"]);
    expect(h.fetchVideos).toHaveBeenCalledWith("p1", "f1");
  });

  it("pauses the selected uploads that run and resumes the selected paused, failed and pending ones", async () => {
    h.queue.addUploads([uploadItem("u1"), uploadItem("u2"), uploadItem("u3", { status: "failed", retryCount: 3 })]);
    await settle();
    for (const id of ["u1", "u3"]) h.queue.toggleUploadSelection(id);
    h.queue.handlePauseSelectedUploads();
    expect(h.services.upload("u1").paused).toBe(true);
    expect(h.queue.getSnapshot().uploads.map((item) => item.status)).toEqual(["paused", "uploading", "failed"]);
    h.queue.handleResumeSelectedUploads();
    // u3 takes the free slot; u1 waits for its paused run to end.
    expect(h.upload("u3")).toMatchObject({ status: "uploading", retryCount: 0, autoResume: true });
    expect(h.upload("u1").status).toBe("pending");
  });
});

describe("items handed in by the planners", () => {
  it("keep only the fields their record names, and a key already listed is not added twice", () => {
    const planned = { ...downloadItem("v1"), manifestEntryKey: "x", thumbnailUrl: "https://cdn/1.jpg" };
    h.session.update({ sessionToken: "" });
    h.queue.addDownloads([planned, downloadItem("v1", { filename: "again.mp4" })]);
    expect(h.queue.getSnapshot().downloads).toEqual([downloadItem("v1")]);
  });

  it("are patched by their own fields only", () => {
    // @ts-expect-error A misspelt field of a patch is refused by the type check.
    h.queue.patchDownload("v1", { speeed: 1 });
    // @ts-expect-error The same for an upload patch.
    h.queue.patchUpload("u1", { uploadedByte: 1 });
  });
});

describe("sign-out", () => {
  it("pauses every transfer on both sides before it empties the lists", async () => {
    h.queue.addUploads([uploadItem("u1")]);
    h.queue.addDownloads([downloadItem("v1")]);
    await settle();
    const emptiedAfter: string[] = [];
    h.queue.subscribe(() => {
      if (h.queue.getSnapshot().uploads.length === 0) emptiedAfter.push(...h.native.commands());
    });
    await h.signOut("user");
    expect(h.services.upload("u1").paused).toBe(true);
    expect(h.services.download("v1").cancelled).toBe(true);
    expect(emptiedAfter).toEqual(expect.arrayContaining(["pause_all_uploads", "pause_all_downloads", "pause_upload"]));
    expect(h.queue.getSnapshot()).toMatchObject({ uploads: [], downloads: [] });
  });

  it("by the user saves the emptied lists", async () => {
    h.queue.addDownloads([downloadItem("v1", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    await h.signOut("user");
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.native.savedStates().at(-1)).toMatchObject({ items: [], uploads: [] });
  });

  it("for an expired session brings the saved lists back only to the account that saved them", async () => {
    h.library.update({ currentUser: { id: "acct-a" } });
    h.queue.addDownloads([downloadItem("v1", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    const stored = h.native.savedStates().at(-1);
    expect(stored).toMatchObject({ version: 2, accountId: "acct-a" });
    h.native.answers.set("get_download_state", () => stored);
    await h.signOut("unauthorized");
    h.library.update({ currentUser: null });
    // Another account signs in: once the platform says who it is, nothing of the first comes back.
    h.session.update({ sessionToken: "tok-b" });
    await settle();
    h.library.update({ currentUser: { id: "acct-b" } });
    await settle();
    expect(h.queue.getSnapshot().downloads).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.native.savedStates().at(-1)).toBe(stored);
    // The first account signs in again and has its lists back.
    await h.signOut("unauthorized");
    h.library.update({ currentUser: null });
    h.session.update({ sessionToken: "tok-a2" });
    h.library.update({ currentUser: { id: "acct-a" } });
    await settle();
    expect(h.download("v1").status).toBe("paused");
  });

  it("for an expired session keeps the saved lists, and signing in again brings them back", async () => {
    h.queue.addDownloads([downloadItem("v1", { status: "paused" })]);
    await vi.advanceTimersByTimeAsync(3_000);
    const stored = h.native.savedStates().at(-1);
    expect(stored?.items).toHaveLength(1);
    h.native.answers.set("get_download_state", () => stored);
    await h.signOut("unauthorized");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.native.savedStates().at(-1)).toBe(stored);
    expect(h.queue.getSnapshot().downloads).toEqual([]);
    h.session.update({ sessionToken: "tok-2" });
    await settle();
    expect(h.download("v1").status).toBe("paused");
  });
});
