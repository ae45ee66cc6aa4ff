import { beforeEach, describe, expect, it } from "vitest";
import { FetchDouble, type DoubleAnswer } from "./support/fetch-double";
import { envelope, libraryOver, project, videos } from "./support/library-fixture";
import { until } from "./support/until";

let api: FetchDouble;

const tree = [
  { id: "f1", name: "Raw", children: [{ id: "f2", name: "Day 1" }] },
  { id: "f3", name: "Edits" },
];

beforeEach(() => {
  api = new FetchDouble()
    .answer("GET", "/api/projects/p1/folders", envelope(tree))
    .answer("GET", "/api/videos/infinite", envelope(videos("v1")))
    .answer("GET", "/api/videos", envelope(videos("all-1", "all-2")));
});

async function withProjectOpen() {
  const opened = libraryOver(api);
  await opened.library.openProject(project);
  return opened;
}

const ok = envelope({});
const refused: DoubleAnswer = { status: 404, body: { success: false, error: "Video not found" } };
const unreachable: DoubleAnswer = { unreachable: true };

describe("every video id of a project", () => {
  it.each([
    { case: "a list", answer: envelope(videos("a", "b")), ids: ["a", "b"] },
    { case: "no data", answer: { status: 500, body: { success: false } }, ids: null },
    { case: "no answer", answer: unreachable, ids: null },
  ])("from $case", async ({ answer, ids }) => {
    api.answer("GET", "/api/videos", answer);
    const { library } = libraryOver(api);
    await expect(library.listProjectVideoIds("p&1")).resolves.toEqual(ids);
    expect(Object.fromEntries(api.sent("GET", "/api/videos")[0]?.query ?? [])).toEqual({
      projectId: "p&1",
      limit: "1000",
    });
  });
});

describe("deleting the selected videos", () => {
  it.each([
    { case: "all deleted", answers: [ok, ok, ok], sent: 3, outcome: { failed: [] }, listReads: 2 },
    {
      case: "a refusal in the middle",
      answers: [ok, refused, ok],
      sent: 3,
      outcome: { failed: ["b/2"] },
      listReads: 2,
    },
    {
      case: "no answer for the second",
      answers: [ok, unreachable, ok],
      sent: 2,
      outcome: { failed: ["b/2", "c"], interrupted: true },
      listReads: 1,
    },
  ])("$case", async ({ answers, sent, outcome, listReads }) => {
    const ids = ["a", "b/2", "c"];
    ids.forEach((id, index) => api.answer("DELETE", `/api/videos/${encodeURIComponent(id)}`, answers[index] ?? ok));
    const { library, toasts } = await withProjectOpen();
    await expect(library.deleteVideos(ids)).resolves.toEqual(outcome);
    expect(api.requests.filter((r) => r.method === "DELETE").map((r) => r.path)).toEqual(
      ["/api/videos/a", "/api/videos/b%2F2", "/api/videos/c"].slice(0, sent),
    );
    expect(toasts).toEqual(outcome.failed.length > 0 ? ["Failed to delete some videos"] : []);
    await until(library, (s) => !s.videosLoading);
    expect(api.sent("GET", "/api/videos/infinite")).toHaveLength(listReads);
  });

  it("sends nothing for an empty selection", async () => {
    const { library } = await withProjectOpen();
    const before = api.requests.length;
    await expect(library.deleteVideos([])).resolves.toEqual({ failed: [] });
    expect(api.requests).toHaveLength(before);
  });
});

describe("deleting the selected folders", () => {
  it("goes on past a failure, names the folders left and lists the tree and videos again", async () => {
    api
      .answer("DELETE", "/api/folders/f1", ok)
      .answer("DELETE", "/api/folders/f2", refused)
      .answer("DELETE", "/api/folders/f3", unreachable);
    const { library, toasts } = await withProjectOpen();
    await library.openFolder("f3");
    await expect(library.deleteFolders(["f1", "f2", "f3"])).resolves.toEqual({ failed: ["f2", "f3"] });
    expect(toasts).toEqual(["Failed to delete: Day 1, Edits"]);
    await until(library, (s) => !s.foldersLoading && !s.videosLoading);
    expect(api.sent("GET", "/api/projects/p1/folders")).toHaveLength(2);
    expect(api.sent("GET", "/api/videos").map((r) => r.query.get("folderId"))).toEqual(["f3", "f3"]);
  });

  it("shows nothing when all went", async () => {
    api.answer("DELETE", "/api/folders/f%2F1", ok);
    const { library, toasts } = await withProjectOpen();
    await expect(library.deleteFolders(["f/1"])).resolves.toEqual({ failed: [] });
    expect(toasts).toEqual([]);
  });
});

describe("the videos of one folder", () => {
  it.each([
    { case: "a list", answer: envelope(videos("a")), shown: videos("a") },
    { case: "no data", answer: { status: 404, body: { success: false } }, shown: [] },
  ])("from $case", async ({ answer, shown }) => {
    api.answer("GET", "/api/folders/f%201/videos", answer);
    const { library } = libraryOver(api);
    await expect(library.folderVideos("f 1")).resolves.toEqual(shown);
  });

  it("fails when no answer came, so that a count can tell", async () => {
    api.answer("GET", "/api/folders/f1/videos", unreachable);
    const { library } = libraryOver(api);
    await expect(library.folderVideos("f1")).rejects.toThrow("fetch failed");
  });
});
