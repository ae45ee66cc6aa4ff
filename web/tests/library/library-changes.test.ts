import { beforeEach, describe, expect, it } from "vitest";
import type { LibraryStore } from "../../src/library/library-store";
import { FetchDouble, type DoubleAnswer } from "./support/fetch-double";
import { envelope, libraryOver, project, videos } from "./support/library-fixture";

let api: FetchDouble;

const video = { id: "v 1?x", filename: "clip.mp4" };

beforeEach(() => {
  api = new FetchDouble()
    .answer("GET", "/api/projects", envelope([project]))
    .answer("GET", "/api/projects/p1/folders", envelope([{ id: "f1", name: "Raw" }]))
    .answer("GET", "/api/videos/infinite", envelope(videos("v1")))
    .answer("GET", "/api/videos", envelope(videos("in-folder")));
});

// A library with workspace w1 chosen and `project` open at its root.
async function withProjectOpen() {
  const opened = libraryOver(api);
  opened.library.selectWorkspace("w1");
  await opened.library.openProject(project);
  return opened;
}

interface Change {
  name: string;
  route: [method: string, path: string];
  run: (library: LibraryStore) => Promise<boolean>;
  refused: string;
  unreachable: string;
}

const changes: Change[] = [
  {
    name: "createProject",
    route: ["POST", "/api/projects"],
    run: (library) => library.createProject("Trailer"),
    refused: "Failed to create project",
    unreachable: "Network error creating project",
  },
  {
    name: "createFolder",
    route: ["POST", "/api/projects/p1/folders"],
    run: (library) => library.createFolder("Raw"),
    refused: "Failed to create folder",
    unreachable: "Network error creating folder",
  },
  {
    name: "renameProject",
    route: ["PATCH", "/api/projects/p1"],
    run: (library) => library.renameProject(project, "Relaunch"),
    refused: "Failed to rename project",
    unreachable: "Network error renaming project",
  },
  {
    name: "deleteProject",
    route: ["DELETE", "/api/projects/p1"],
    run: (library) => library.deleteProject(project),
    refused: "Failed to delete project",
    unreachable: "Network error deleting project",
  },
  {
    name: "renameVideo",
    route: ["PATCH", "/api/videos/v%201%3Fx"],
    run: (library) => library.renameVideo(video, "cut.mp4"),
    refused: "Failed to rename video",
    unreachable: "Network error renaming video",
  },
  {
    name: "deleteVideo",
    route: ["DELETE", "/api/videos/v%201%3Fx"],
    run: (library) => library.deleteVideo(video),
    refused: "Failed to delete video",
    unreachable: "Network error deleting video",
  },
];

const failures: { answer: DoubleAnswer; shown: (change: Change) => string }[] = [
  { answer: { status: 400, body: { success: false, message: "Name taken", error: "Bad" } }, shown: () => "Name taken" },
  { answer: { status: 403, body: { success: false, error: "Forbidden" } }, shown: () => "Forbidden" },
  { answer: { status: 404, body: { success: false } }, shown: (change) => `${change.refused} (404)` },
  { answer: { status: 502, text: "<html>Bad gateway</html>" }, shown: (change) => `${change.refused} (502)` },
  { answer: { unreachable: true }, shown: (change) => change.unreachable },
];

describe("a change the platform refuses or never answers", () => {
  const rows = changes.flatMap((change) =>
    failures.map(({ answer, shown }) => ({ change, answer, text: shown(change) })),
  );
  it.each(rows)("$change.name shows “$text”", async ({ change, answer, text }) => {
    const { library, toasts } = await withProjectOpen();
    api.answer(...change.route, answer);
    await expect(change.run(library)).resolves.toBe(false);
    expect(toasts).toEqual([text]);
    expect(library.getSnapshot()).toMatchObject({
      currentProject: project,
      creatingProject: false,
      creatingFolder: false,
    });
  });
});

describe("a change without what it needs sends nothing", () => {
  const blank = " \t ";
  it.each([
    { case: "a project named only by spaces", run: (l: LibraryStore) => l.createProject(blank) },
    { case: "a folder named only by spaces", run: (l: LibraryStore) => l.createFolder(blank) },
    { case: "a project renamed to spaces", run: (l: LibraryStore) => l.renameProject(project, blank) },
    { case: "a video renamed to spaces", run: (l: LibraryStore) => l.renameVideo(video, blank) },
  ])("$case", async ({ run }) => {
    const { library, toasts } = await withProjectOpen();
    const before = api.requests.length;
    await expect(run(library)).resolves.toBe(false);
    expect(api.requests).toHaveLength(before);
    expect(toasts).toEqual([]);
  });

  it.each([
    { case: "a project without a workspace", run: (l: LibraryStore) => l.createProject("Trailer") },
    { case: "a folder without an open project", run: (l: LibraryStore) => l.createFolder("Raw") },
    { case: "a video rename without an open project", run: (l: LibraryStore) => l.renameVideo(video, "cut.mp4") },
    { case: "a video deletion without an open project", run: (l: LibraryStore) => l.deleteVideo(video) },
  ])("$case", async ({ run }) => {
    const { library } = libraryOver(api);
    await expect(run(library)).resolves.toBe(false);
    expect(api.requests).toEqual([]);
  });
});
