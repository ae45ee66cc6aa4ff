import { beforeEach, describe, expect, it } from "vitest";
import { createTransferPlanner } from "../../../src/transfers/queue/planning/transfer-planner";
import { watchToasts } from "../support/recorder";
import { on, plannerHarness, quietConsole, type ApiCall, type HarnessOptions } from "./support/planner-harness";

function setUp(options: HarnessOptions = {}) {
  const harness = plannerHarness(options);
  return { ...harness, planner: createTransferPlanner(harness.deps) };
}

beforeEach(quietConsole);

describe("addUploadFiles", () => {
  it("shows a files dialog that cannot be opened as an error, and queues nothing", async () => {
    const toasts = watchToasts();
    const { planner, uploads, dialogOpen } = setUp({ pick: [] });
    dialogOpen.mockRejectedValueOnce("Dialog unavailable");
    await planner.addUploadFiles();
    toasts.stop();
    expect(toasts.seen).toEqual(["Could not open the dialog: Dialog unavailable"]);
    expect(console.error).toHaveBeenCalledWith("Could not open the dialog:", "Dialog unavailable");
    expect(uploads()).toEqual([]);
  });

  it("queues the readable files in the dialog's order, into the open folder", async () => {
    const { planner, files, uploads, dialogOpen } = setUp({
      pick: [["/m/b.mov", "/m/gone.mov", "/m/a.mov", "/m/empty.mov"]],
      currentFolderId: "F",
    });
    files.set("/m/a.mov", 30 * 1024 * 1024);
    files.set("/m/b.mov", 5);
    files.set("/m/empty.mov", 0);
    await planner.addUploadFiles();
    expect(dialogOpen).toHaveBeenCalledWith({ multiple: true });
    const queued = uploads().map(({ id, ...rest }) => {
      expect(id).toMatch(/^\d+-0\.\d+/);
      return rest;
    });
    expect(queued).toEqual([
      {
        fileName: "b.mov",
        filePath: "/m/b.mov",
        fileSize: 5,
        projectId: "p1",
        folderId: "F",
        progress: 0,
        chunksCompleted: 0,
        totalChunks: 1,
        status: "pending",
      },
      {
        fileName: "a.mov",
        filePath: "/m/a.mov",
        fileSize: 31457280,
        projectId: "p1",
        folderId: "F",
        progress: 0,
        chunksCompleted: 0,
        totalChunks: 3,
        status: "pending",
      },
      {
        fileName: "empty.mov",
        filePath: "/m/empty.mov",
        fileSize: 0,
        projectId: "p1",
        folderId: "F",
        progress: 0,
        chunksCompleted: 0,
        totalChunks: 0,
        status: "pending",
      },
    ]);
  });

  it("takes a single chosen path as a list of one; nothing chosen queues nothing", async () => {
    const { planner, files, uploads } = setUp({ pick: ["/m/a.mov", null] });
    files.set("/m/a.mov", 1);
    await planner.addUploadFiles();
    await planner.addUploadFiles();
    expect(uploads().map((item) => [item.filePath, item.folderId])).toEqual([["/m/a.mov", null]]);
  });
});

// The native listing of a picked folder Shoot: separators are backslashes.
const shoot = [
  { name: "a.mp4", path: "C:/Shoot\\a.mp4", relativePath: "a.mp4", parentPath: "", size: 1 },
  { name: "b.mp4", path: "C:/Shoot\\day1\\b.mp4", relativePath: "day1\\b.mp4", parentPath: "day1", size: 2 },
  {
    name: "c.mp4",
    path: "C:/Shoot\\day1\\raw\\c.mp4",
    relativePath: "day1\\raw\\c.mp4",
    parentPath: "day1\\raw",
    size: 3,
  },
  {
    name: "d.mp4",
    path: "C:/Shoot\\day1\\raw\\d.mp4",
    relativePath: "day1\\raw\\d.mp4",
    parentPath: "day1\\raw\\",
    size: 4,
  },
  {
    name: "e.mp4",
    path: "C:/Shoot\\day1\\cut\\e.mp4",
    relativePath: "day1\\cut\\e.mp4",
    parentPath: "day1\\cut",
    size: 5,
  },
];

const folderCreation = (refuse: string[] = []) =>
  on("POST", "/api/projects/p1/folders", (call: ApiCall) => {
    const { name, parentId } = call.body as { name: string; parentId: string | null };
    if (refuse.includes(name)) return { status: 500, body: { error: "Cannot create" } };
    return { status: 201, body: { data: { id: `${parentId ?? "top"}>${name}` } } };
  });

function folderSetUp(currentFolderId: string | null, refuse: string[] = []) {
  const harness = setUp({ pick: ["C:/Shoot"], currentFolderId, routes: [folderCreation(refuse)] });
  harness.native.set("read_dir_recursive", () => Promise.resolve(shoot));
  return harness;
}

const posted = (calls: ApiCall[]) => calls.filter((call) => call.method === "POST").map((call) => call.body);

describe("addUploadFolder", () => {
  it.each([
    ["with a folder open", "F", "F"],
    ["at the project's top level", null, "top"],
  ])("recreates the subfolder tree %s, without the picked folder", async (_case, openFolder, base) => {
    const { planner, calls, uploads, fetchFolders } = folderSetUp(openFolder);
    await planner.addUploadFolder();
    expect(posted(calls)).toEqual([
      { name: "day1", parentId: openFolder },
      { name: "raw", parentId: `${base}>day1` },
      { name: "cut", parentId: `${base}>day1` },
    ]);
    expect(uploads().map((item) => [item.fileName, item.folderId, item.relativePath])).toEqual([
      ["a.mp4", openFolder, "a.mp4"],
      ["b.mp4", `${base}>day1`, "day1\\b.mp4"],
      ["c.mp4", `${base}>day1>raw`, "day1\\raw\\c.mp4"],
      ["d.mp4", `${base}>day1>raw`, "day1\\raw\\d.mp4"],
      ["e.mp4", `${base}>day1>cut`, "day1\\cut\\e.mp4"],
    ]);
    expect(fetchFolders).toHaveBeenCalledWith("p1");
  });

  it("asks once for a folder that cannot be made and puts what is below it under the nearest made one", async () => {
    const { planner, calls, uploads } = folderSetUp("F", ["day1"]);
    await planner.addUploadFolder();
    expect(posted(calls)).toEqual([
      { name: "day1", parentId: "F" },
      { name: "raw", parentId: "F" },
      { name: "cut", parentId: "F" },
    ]);
    expect(uploads().map((item) => [item.fileName, item.folderId])).toEqual([
      ["a.mp4", "F"],
      ["b.mp4", "F"],
      ["c.mp4", "F>raw"],
      ["d.mp4", "F>raw"],
      ["e.mp4", "F>cut"],
    ]);
  });

  it("an answer without an id leaves the folder unmade", async () => {
    const noId = on("POST", "/api/projects/p1/folders", () => ({ body: { success: true } }));
    const { planner, uploads, native } = setUp({ pick: ["C:/Shoot"], routes: [noId] });
    native.set("read_dir_recursive", () => Promise.resolve(shoot.slice(0, 2)));
    await planner.addUploadFolder();
    expect(uploads().map((item) => item.folderId)).toEqual([null, null]);
  });

  it.each([
    ["a listing that fails", () => Promise.reject("Access is denied")],
    ["an empty folder", () => Promise.resolve([])],
  ])("%s queues nothing", async (_case, listing) => {
    const { planner, uploads, native, calls } = setUp({ pick: ["C:/Shoot"] });
    native.set("read_dir_recursive", listing);
    await planner.addUploadFolder();
    expect(uploads()).toEqual([]);
    expect(calls).toEqual([]);
  });

  it.each([
    {
      name: "the folder dialog",
      arrange: (harness: ReturnType<typeof setUp>) => harness.dialogOpen.mockRejectedValueOnce("Dialog unavailable"),
      failure: "Dialog unavailable",
    },
    {
      name: "the listing",
      arrange: (harness: ReturnType<typeof setUp>) =>
        harness.native.set("read_dir_recursive", () => Promise.reject("Access is denied")),
      failure: "Access is denied",
    },
  ])("a failing $name is logged as a failed read and queues nothing", async ({ arrange, failure }) => {
    const harness = setUp({ pick: ["C:/Shoot"] });
    arrange(harness);
    await harness.planner.addUploadFolder();
    expect(console.error).toHaveBeenCalledWith("Failed to read directory:", failure);
    expect(harness.uploads()).toEqual([]);
  });
});
