// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { FolderNode, Project } from "../../../src/api/records";
import type { IntervalHandle, PlannerTimers } from "../../../src/transfers/queue/planning/ports";
import { createTransferPlanner } from "../../../src/transfers/queue/planning/transfer-planner";
import type { UploadItem } from "../../../src/transfers/types";
import { startPlatform, type PlatformHandle } from "../support/platform";
import { plannerHarness, quietConsole, type HarnessOptions } from "./support/planner-harness";

let platform: PlatformHandle;
let workspaceId: string;

beforeAll(async () => {
  platform = await startPlatform({ seed: 1 });
  const workspaces = (await platform.api("GET", "/workspaces")).json as { data: { id: string }[] };
  workspaceId = workspaces.data[0]?.id ?? "";
});
afterAll(async () => {
  await platform.stop();
});
beforeEach(quietConsole);

const dataOf = (answer: { json: unknown }): unknown => (answer.json as { data: unknown }).data;

async function newProject(name: string): Promise<Project> {
  return dataOf(await platform.api("POST", "/projects", { name, workspaceId })) as Project;
}

async function newFolder(projectId: string, name: string, parentId: string | null = null): Promise<string> {
  return (dataOf(await platform.api("POST", `/projects/${projectId}/folders`, { name, parentId })) as { id: string })
    .id;
}

const folderTree = async (projectId: string) =>
  dataOf(await platform.api("GET", `/projects/${projectId}/folders`)) as FolderNode[];

const seedVideo = (fields: Record<string, unknown>) =>
  platform.control("POST", "/videos", { size: 64, ...fields }) as Promise<{ id: string; createdAt: string }>;

// An interval that runs when the test says so.
function manualIntervals(): PlannerTimers & { fire: () => void } {
  const callbacks = new Map<number, () => void>();
  let next = 0;
  return {
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => {
      clearTimeout(handle);
    },
    setInterval: (callback) => {
      callbacks.set(++next, callback);
      return next as unknown as IntervalHandle;
    },
    clearInterval: (handle) => {
      callbacks.delete(handle as unknown as number);
    },
    now: () => Date.now(),
    fire: () => {
      for (const callback of callbacks.values()) callback();
    },
  };
}

// Bounded: the answer of a local server arrives within a few event-loop turns.
async function until(condition: () => boolean): Promise<void> {
  for (let turn = 0; turn < 500 && !condition(); turn++) await new Promise((resolve) => setImmediate(resolve));
}

function onPlatform(project: Project, options: HarnessOptions = {}) {
  const harness = plannerHarness({
    fetch: (url, init) => fetch(url, init),
    apiUrl: platform.baseUrl,
    token: platform.token,
    project,
    ...options,
  });
  return { ...harness, planner: createTransferPlanner(harness.deps) };
}

describe("on the test platform", () => {
  it("a folder upload recreates its tree, and a folder refused once is not asked for again", async () => {
    const project = await newProject("Folder upload");
    const open = await newFolder(project.id, "F");
    const { planner, native, uploads } = onPlatform(project, { currentFolderId: open, pick: ["C:/Shoot"] });
    native.set("read_dir_recursive", () =>
      Promise.resolve([
        { name: "a.mp4", path: "C:/Shoot\\a.mp4", relativePath: "a.mp4", parentPath: "", size: 1 },
        { name: "b.mp4", path: "C:/Shoot\\day1\\b.mp4", relativePath: "day1\\b.mp4", parentPath: "day1", size: 2 },
        {
          name: "c.mp4",
          path: "C:/Shoot\\day1\\raw\\c.mp4",
          relativePath: "day1\\raw\\c.mp4",
          parentPath: "day1\\raw",
          size: 3,
        },
        { name: "d.mp4", path: "C:/Shoot\\day2\\d.mp4", relativePath: "day2\\d.mp4", parentPath: "day2", size: 4 },
      ]),
    );
    await platform.control("POST", "/reset", {});
    await platform.addFault({ route: "folder-create", times: 1, action: { status: 503 } });
    await planner.addUploadFolder();

    const created = (await platform.log()).filter((entry) => entry.route === "folder-create");
    // The refused request is answered before its body is read, so only the
    // made folders show their names.
    expect(created.map((entry) => [entry.status, entry.body])).toEqual([
      [503, undefined],
      [201, { name: "raw", parentId: open }],
      [201, { name: "day2", parentId: open }],
    ]);
    const top = (await folderTree(project.id))[0];
    expect(top?.children?.map((child) => child.name).sort()).toEqual(["day2", "raw"]);
    const idOf = (name: string) => top?.children?.find((child) => child.name === name)?.id;
    expect(uploads().map((item) => [item.fileName, item.folderId])).toEqual([
      ["a.mp4", open],
      ["b.mp4", open],
      ["c.mp4", idOf("raw")],
      ["d.mp4", idOf("day2")],
    ]);
  });

  it("a project download follows the manifest, below the root whatever the names", async () => {
    const project = await newProject("../../Escape");
    const footage = await newFolder(project.id, "Footage");
    const day = await newFolder(project.id, "..", footage);
    const first = await seedVideo({ projectId: project.id, folderId: footage, filename: "take.mp4" });
    const second = await seedVideo({ projectId: project.id, folderId: footage, filename: "take.mp4" });
    const third = await seedVideo({ projectId: project.id, folderId: day, filename: "C:\\evil.mp4" });
    const { planner, downloads } = onPlatform(project, { folderTree: await folderTree(project.id) });
    await planner.downloadProject();

    const planned = new Map(downloads().map((item) => [item.videoId, item]));
    expect(planned.get(third.id)).toMatchObject({
      localPath: "/dl/Escape/Footage/evil.mp4",
      rootName: "Escape",
      sizeBytes: "64",
    });
    const takes = [planned.get(first.id)?.localPath, planned.get(second.id)?.localPath].sort();
    expect(takes).toEqual(["/dl/Escape/Footage/take (1).mp4", "/dl/Escape/Footage/take.mp4"]);
    for (const item of downloads()) expect(item.downloadUrl).toContain(`/videos/${item.videoId}/source`);
  });

  it("a processed upload is marked completed when its own video is ready, not an older namesake", async () => {
    const project = await newProject("Processing");
    const folder = await newFolder(project.id, "F");
    const older = await seedVideo({ projectId: project.id, folderId: folder, filename: "clip.mov" });
    // The upload's video must be the younger by the platform's clock.
    await until(() => Date.now() > Date.parse(older.createdAt));
    const videoId = await uploadOneChunk(project.id, folder, "Clip.MOV");
    const timers = manualIntervals();
    let answered = 0;
    const countingFetch = async (url: string, init?: RequestInit) => {
      const response = await fetch(url, init);
      const text = await response.text();
      answered++;
      return new Response(text, { status: response.status });
    };
    const { planner, queue, uploads } = onPlatform(project, { currentFolderId: folder, timers, fetch: countingFetch });
    queue.update({ uploads: [processingUpload(project.id, folder, "Clip.MOV")] });
    const stop = planner.startProcessingWatch();
    const poll = async () => {
      const before = answered;
      timers.fire();
      await until(() => answered > before);
      for (let turn = 0; turn < 5; turn++) await new Promise((resolve) => setImmediate(resolve));
    };

    await poll();
    expect(uploads()[0]?.status).toBe("processing");
    await platform.control("POST", `/videos/${videoId}/status`, { status: "READY" });
    await poll();
    expect(uploads()[0]?.status).toBe("completed");
    stop();
  });
});

function processingUpload(projectId: string, folderId: string, fileName: string): UploadItem {
  return {
    id: "1765880000000-0.5",
    fileName,
    filePath: `/media/${fileName}`,
    fileSize: 4,
    projectId,
    folderId,
    totalChunks: 1,
    chunksCompleted: 1,
    progress: 100,
    status: "processing",
  };
}

// What the upload driver does for a file of one chunk; the video it makes
// stays processing until the test says otherwise.
async function uploadOneChunk(projectId: string, folderId: string, filename: string): Promise<string> {
  const post = async (step: string, body: unknown) =>
    dataOf(await platform.api("POST", `/videos/chunked-upload/${step}`, body));
  const bytes = new Uint8Array([1, 2, 3, 4]);
  const { uploadId } = (await post("initiate", {
    projectId,
    folderId,
    filename,
    contentType: "video/quicktime",
    fileSize: bytes.length,
    chunkSize: 5 * 1024 * 1024,
    totalChunks: 1,
  })) as { uploadId: string };
  const { urls } = (await post("batch-chunk-urls", { uploadId, chunkIndexes: [0] })) as {
    urls: { uploadUrl: string }[];
  };
  const stored = await fetch(urls[0]?.uploadUrl ?? "", { method: "PUT", body: bytes });
  await post("chunk-complete", { uploadId, chunkIndex: 0, etag: stored.headers.get("etag") });
  return ((await post("complete", { uploadId })) as { videoId: string }).videoId;
}
