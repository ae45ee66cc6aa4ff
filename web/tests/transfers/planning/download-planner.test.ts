import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FolderNode, Video } from "../../../src/api/records";
import { createTransferPlanner } from "../../../src/transfers/queue/planning/transfer-planner";
import type { DownloadItem } from "../../../src/transfers/types";
import { watchToasts } from "../support/recorder";
import { linkRoute, on, plannerHarness, quietConsole, type HarnessOptions } from "./support/planner-harness";

const tree: FolderNode[] = [
  { id: "f1", name: "Footage", children: [{ id: "f2", name: "Day 1" }] },
  { id: "f3", name: "Edits" },
];

const video = (id: string, fields: Partial<Video> = {}): Video => ({ id, filename: `${id}.mp4`, size: 100, ...fields });

function setUp(options: HarnessOptions = {}) {
  const harness = plannerHarness({ folderTree: tree, ...options });
  return { ...harness, planner: createTransferPlanner(harness.deps) };
}

const manifestRoute = (data: unknown) =>
  on("GET", "/api/projects/p1/download-manifest", () => ({ body: { success: true, data } }));

let toasts: ReturnType<typeof watchToasts>;

beforeEach(() => {
  quietConsole();
  vi.useFakeTimers();
  toasts = watchToasts();
});

afterEach(() => {
  toasts.stop();
  vi.useRealTimers();
});

// Runs a planning through its pauses and notice timers.
async function settle<T>(planning: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return planning;
}

describe("the download root", () => {
  it("is asked for once for a selection of five, and remembered", async () => {
    const { planner, dialogOpen, settings, downloads } = setUp({ routes: [linkRoute] });
    const videos = ["a", "b", "c", "d", "e"].map((id) => video(id));
    await settle(planner.downloadSelectedVideos(["a", "b", "c", "d", "e"], videos));
    expect(dialogOpen).toHaveBeenCalledTimes(1);
    expect(dialogOpen).toHaveBeenCalledWith({ directory: true, multiple: false });
    expect(settings.getSnapshot().downloadRoot).toBe("/dl");
    expect(downloads().map((item) => item.localPath)).toEqual(
      ["a", "b", "c", "d", "e"].map((id) => `/dl/Launch/${id}.mp4`),
    );
  });

  it("is taken as stored when the user does not want to be asked", async () => {
    const { planner, dialogOpen, settings } = setUp();
    settings.update({ downloadRoot: "/stored", askDownloadPath: false });
    expect(await planner.resolveDownloadRoot()).toBe("/stored");
    expect(dialogOpen).not.toHaveBeenCalled();
  });

  it("cancelled, plans nothing", async () => {
    const { planner, downloads, calls } = setUp({ pick: [null], routes: [linkRoute] });
    await settle(planner.downloadProject());
    expect(downloads()).toEqual([]);
    expect(calls).toEqual([]);
  });

  it("that cannot be opened is shown as an error and plans nothing", async () => {
    const { planner, downloads, calls, dialogOpen } = setUp({ routes: [linkRoute] });
    dialogOpen.mockRejectedValueOnce("Dialog unavailable");
    await settle(planner.downloadProject());
    expect(toasts.seen).toEqual(["Could not open the dialog: Dialog unavailable"]);
    expect(downloads()).toEqual([]);
    expect(calls).toEqual([]);
  });
});

describe("downloadVideo", () => {
  it("refuses a video that is still processing", async () => {
    const { planner, dialogOpen } = setUp();
    await planner.downloadVideo(video("a", { status: "PROCESSING" }));
    expect(toasts.seen).toEqual(["File is still processing. Wait for it to finish before downloading."]);
    expect(dialogOpen).not.toHaveBeenCalled();
  });

  it("tells that a complete file is there and queues nothing", async () => {
    const { planner, files, downloads } = setUp({ routes: [linkRoute] });
    files.set("/dl/Launch/Footage/a.mp4", 100);
    await planner.downloadVideo(video("a", { folderId: "f1" }));
    expect(toasts.seen).toEqual(["File already complete: a.mp4"]);
    expect(downloads()).toEqual([]);
  });

  it("plans no file onto the target of a stored download the restore has not listed yet", async () => {
    const { planner, byVideo } = setUp({ routes: [linkRoute], storedDownloadPaths: ["/dl/Launch/a.mp4"] });
    await planner.downloadVideo(video("a"));
    expect(byVideo("a")?.localPath).not.toBe("/dl/Launch/a.mp4");
  });

  it("queues a video of unknown size over a partial file instead of calling it complete", async () => {
    const { planner, files, byVideo } = setUp({ routes: [linkRoute] });
    files.set("/dl/Launch/a.mp4", 40);
    await planner.downloadVideo(video("a", { size: undefined }));
    expect(byVideo("a")).toMatchObject({ sizeBytes: "0", downloadedBytes: 40, overwrite: false, status: "pending" });
  });

  it("leaves out a video already in the download list: no lookup, no disk probe, no toast", async () => {
    const listed: DownloadItem = {
      videoId: "a",
      filename: "a.mp4",
      relativePath: "a.mp4",
      rootName: "Launch",
      folderId: null,
      localPath: "/elsewhere/Launch/a.mp4",
      sizeBytes: "100",
      progress: 40,
      status: "paused",
    };
    const { planner, files, downloads, calls, commands } = setUp({ routes: [linkRoute], downloads: [listed] });
    files.set("/dl/Launch/a.mp4", 100);
    await planner.downloadVideo(video("a"));
    expect(calls).toEqual([]);
    expect(commands).toEqual([]);
    expect(toasts.seen).toEqual([]);
    expect(downloads()).toEqual([listed]);
  });

  it("shows the platform's refusal and rejects with it", async () => {
    const refuse = on("GET", "/api/videos/a/downloads", () => ({
      status: 403,
      body: { success: false, error: "No access" },
    }));
    const { planner, downloads } = setUp({ routes: [refuse] });
    await expect(planner.downloadVideo(video("a"))).rejects.toThrow("No access");
    expect(toasts.seen).toEqual(["No access"]);
    expect(downloads()).toEqual([]);
  });
});

describe("downloadSelectedVideos", () => {
  it("plans the rest when one fails and names the ones that failed", async () => {
    const broken = on("GET", /^\/api\/videos\/(b|d)\/downloads$/, () => ({
      status: 200,
      body: { data: { downloads: [] } },
    }));
    const { planner, downloads } = setUp({ routes: [broken, linkRoute] });
    const shown = ["a", "b", "c", "d"].map((id) => video(id));
    await planner.downloadSelectedVideos(["d", "c", "b", "a", "not-shown"], shown);
    expect(downloads().map((item) => item.videoId)).toEqual(["a", "c"]);
    expect(toasts.seen).toEqual(["Failed to queue 2 of 4 videos: b.mp4, d.mp4"]);
  });
});

describe("downloadProject from a manifest", () => {
  const hostileEntry = {
    videoId: "v1",
    filename: "../../evil.mp4",
    folderId: "f2",
    size: 100,
    downloadUrl: "https://storage.test/v1",
    localPath: "/etc/cron.d/job",
    overwrite: true,
    status: "completed",
    relativePath: "../../../x",
    rootName: "..",
    progress: 100,
  };

  it("reads each entry through the fields the item needs", async () => {
    const { planner, downloads } = setUp({ routes: [manifestRoute({ rootName: "Shoot", items: [hostileEntry] })] });
    await settle(planner.downloadProject());
    expect(downloads()).toEqual<DownloadItem[]>([
      {
        videoId: "v1",
        filename: "evil.mp4",
        relativePath: "Footage/Day 1/evil.mp4",
        rootName: "Shoot",
        folderId: "f2",
        localPath: "/dl/Shoot/Footage/Day 1/evil.mp4",
        sizeBytes: "100",
        overwrite: false,
        downloadUrl: "https://storage.test/v1",
        progress: 0,
        downloadedBytes: 0,
        status: "pending",
      },
    ]);
  });

  it("queues an entry once and gives namesakes their own files", async () => {
    const entries = [
      { videoId: "v1", filename: "clip.mp4" },
      { videoId: "v1", filename: "clip.mp4" },
      { videoId: "v2", filename: "clip.mp4" },
      { videoId: "v3", filename: "CLIP.mp4" },
    ];
    const { planner, downloads } = setUp({ routes: [manifestRoute({ items: entries })] });
    await settle(planner.downloadProject());
    expect(downloads().map((item) => [item.videoId, item.localPath])).toEqual([
      ["v1", "/dl/Launch/clip.mp4"],
      ["v2", "/dl/Launch/clip (1).mp4"],
      ["v3", "/dl/Launch/CLIP (2).mp4"],
    ]);
  });

  it("counts complete files and opens the downloads tab", async () => {
    const entries = [
      { videoId: "v1", filename: "a.mp4", size: 100 },
      { videoId: "v2", filename: "b.mp4", size: 100 },
    ];
    const { planner, files, byVideo, showDownloads } = setUp({ routes: [manifestRoute({ items: entries })] });
    files.set("/dl/Launch/a.mp4", 100);
    files.set("/dl/Launch/b.mp4", 40);
    const planning = planner.downloadProject();
    await vi.advanceTimersByTimeAsync(0);
    expect(planner.state.getSnapshot().downloadNotice).toBe("Queuing 1 files · 1 already complete (skipped)");
    await settle(planning);
    expect(byVideo("v1")).toBeUndefined();
    expect(byVideo("v2")).toMatchObject({ progress: 40, downloadedBytes: 40 });
    expect(showDownloads).toHaveBeenCalledTimes(1);
    expect(planner.state.getSnapshot()).toEqual({ preparingDownload: false, downloadNotice: null });
  });

  it("with an empty manifest queues nothing and does not discover", async () => {
    const { planner, downloads, calls } = setUp({ routes: [manifestRoute({ items: [] })] });
    const planning = planner.downloadProject();
    await vi.advanceTimersByTimeAsync(0);
    expect(planner.state.getSnapshot().downloadNotice).toBe("Queuing 0 files");
    await settle(planning);
    expect(downloads()).toEqual([]);
    expect(calls.map((call) => call.path)).toEqual(["/api/projects/p1/download-manifest"]);
  });
});

describe("downloadProject by discovery", () => {
  const listing = (data: Video[]) => () => ({ body: { data } });
  const discovery = [
    manifestRoute({}),
    on("GET", "/api/videos?projectId=p1", listing([video("a"), video("busy", { status: "transcoding" })])),
    on("GET", "/api/videos?projectId=p1&folderId=f1", listing([video("a"), video("b", { folderId: "f1" })])),
    on("GET", "/api/videos?projectId=p1&folderId=f2", listing([video("c", { folderId: "f2" })])),
    on("GET", "/api/videos?projectId=p1&folderId=f3", listing([])),
  ];

  it("queues each downloadable video once, then looks up the links of items still pending", async () => {
    const noLink = on("GET", "/api/videos/c/downloads", () => ({ body: { data: { downloads: [] } } }));
    const { planner, queue, downloads, calls } = setUp({ routes: [...discovery, noLink, linkRoute] });
    // The queue starts "a" before its link is looked up.
    const unsubscribe = queue.subscribe(() => {
      const a = downloads().find((item) => item.videoId === "a");
      if (a?.status === "pending")
        queue.update({ downloads: downloads().map((item) => (item === a ? { ...a, status: "downloading" } : item)) });
    });
    await settle(planner.downloadProject());
    unsubscribe();
    expect(
      downloads().map((item) => [item.videoId, item.status, item.relativePath, item.downloadUrl, item.error]),
    ).toEqual([
      ["a", "downloading", "a.mp4", "", undefined],
      ["b", "pending", "Footage/b.mp4", "https://storage.test/api/videos/b/downloads", undefined],
      ["c", "failed", "Footage/Day 1/c.mp4", "", "Metadata fetch failed (No URL)"],
    ]);
    expect(calls.filter((call) => call.path.endsWith("/downloads")).map((call) => call.path)).toEqual([
      "/api/videos/b/downloads",
      "/api/videos/c/downloads",
    ]);
  });

  it("a listing that fails queues nothing and says why", async () => {
    const refused = on("GET", "/api/videos?projectId=p1&folderId=f2", () => ({
      status: 500,
      body: { error: "Database down" },
    }));
    const { planner, downloads } = setUp({ routes: [refused, ...discovery] });
    const planning = planner.downloadProject();
    await vi.advanceTimersByTimeAsync(0);
    expect(planner.state.getSnapshot()).toEqual({ preparingDownload: false, downloadNotice: "Error: Database down" });
    await settle(planning);
    expect(downloads()).toEqual([]);
    expect(planner.state.getSnapshot().downloadNotice).toBeNull();
  });
});

describe("folder downloads", () => {
  const folderRoutes = [
    manifestRoute({ items: [{ videoId: "b", downloadUrl: "https://storage.test/manifest-b" }] }),
    on("GET", "/api/folders/f1/videos", () => ({
      body: { data: [video("b", { folderId: "f1" }), video("x", { folderId: "f1", size: 0 })] },
    })),
    on("GET", "/api/folders/f2/videos", () => ({
      body: { data: [video("c", { folderId: "f2" }), video("d", { folderId: "f2" }), video("b", { folderId: "f1" })] },
    })),
    linkRoute,
  ];

  it("counts what is complete and what resumes; a file of unknown size resumes", async () => {
    const { planner, files, downloads } = setUp({ routes: folderRoutes });
    files.set("/dl/Launch/Footage/Day 1/c.mp4", 100);
    files.set("/dl/Launch/Footage/Day 1/d.mp4", 30);
    files.set("/dl/Launch/Footage/x.mp4", 30);
    const planning = planner.downloadFolder(tree[0] as FolderNode);
    await vi.advanceTimersByTimeAsync(500);
    expect(planner.state.getSnapshot().downloadNotice).toBe(
      "Queuing 3 videos · 1 already complete (skipped) · 2 resuming from partial",
    );
    await settle(planning);
    expect(downloads().map((item) => [item.videoId, item.downloadedBytes, item.downloadUrl])).toEqual([
      ["b", 0, "https://storage.test/manifest-b"],
      ["x", 30, "https://storage.test/api/videos/x/downloads"],
      ["d", 30, "https://storage.test/api/videos/d/downloads"],
    ]);
  });

  it("two selected folders, one inside the other, queue each video once from one manifest", async () => {
    const { planner, downloads, calls } = setUp({ routes: folderRoutes });
    await settle(planner.downloadSelectedFolders(["f2", "f1", "gone"]));
    expect(downloads().map((item) => item.videoId)).toEqual(["c", "d", "b", "x"]);
    expect(calls.filter((call) => call.path.endsWith("download-manifest"))).toHaveLength(1);
  });

  it("logs the answer of a link lookup that holds no link, and skips that video", async () => {
    const noLink = { success: true, data: { downloads: [{ type: "proxy", format: "mp4" }] } };
    const routes = [
      manifestRoute({ items: [] }),
      on("GET", "/api/folders/f3/videos", () => ({ body: { data: [video("e", { folderId: "f3" })] } })),
      on("GET", "/api/videos/e/downloads", () => ({ body: noLink })),
    ];
    const { planner, downloads } = setUp({ routes });
    await settle(planner.downloadFolder(tree[1] as FolderNode, "/dl"));
    expect(console.error).toHaveBeenCalledWith("Failed to get download URL for e.mp4:", noLink);
    expect(downloads()).toEqual([]);
  });

  it("a failed listing queues nothing", async () => {
    const refused = on("GET", "/api/folders/f2/videos", () => ({ status: 404, body: { error: "Folder not found" } }));
    const { planner, downloads } = setUp({ routes: [refused, ...folderRoutes] });
    await settle(planner.downloadFolder(tree[0] as FolderNode, "/dl"));
    expect(downloads()).toEqual([]);
    expect(planner.state.getSnapshot()).toEqual({ preparingDownload: false, downloadNotice: null });
  });
});
