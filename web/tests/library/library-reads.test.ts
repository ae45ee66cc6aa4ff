import { beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { FetchDouble, type DoubleAnswer } from "./support/fetch-double";
import { envelope, libraryOver, project, videos } from "./support/library-fixture";

let api: FetchDouble;
let warn: MockInstance;
let error: MockInstance;

beforeEach(() => {
  api = new FetchDouble();
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  error = vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const logged = (spy: MockInstance) => spy.mock.calls.map((call) => call[0] as unknown);
const unreachable: DoubleAnswer = { unreachable: true };
const failed500: DoubleAnswer = { status: 500, body: { success: false, error: "Internal error" } };

describe("the signed-in user", () => {
  const fallback = { id: "session", name: "User", email: "" };
  it.each([
    {
      case: "a profile under data",
      answer: envelope({
        id: "u1",
        displayName: "Dana",
        name: "dana",
        email: "d@x.test",
        avatar: "a.png",
        image: "i.png",
      }),
      user: { id: "u1", name: "Dana", email: "d@x.test", photoUrl: "a.png" },
    },
    {
      case: "a bare profile with a numeric id",
      answer: { body: { id: 42, name: "Lee", image: "i.png" } },
      user: { id: "42", name: "Lee", email: "", photoUrl: "i.png" },
    },
    {
      case: "a profile without names",
      answer: envelope({ id: "u2", avatarUrl: "u.png" }),
      user: { id: "u2", name: "User", email: "", photoUrl: "u.png" },
    },
    {
      case: "an empty display name and no picture",
      answer: envelope({ id: "u3", displayName: "", name: "Kim" }),
      user: { id: "u3", name: "Kim", email: "", photoUrl: null },
    },
    { case: "a profile without an id", answer: envelope({ email: "no-id@x.test" }), user: fallback, warning: 200 },
    { case: "a 500", answer: failed500, user: fallback, warning: 500 },
    { case: "no answer", answer: unreachable, user: fallback, failure: "Failed to fetch user:" },
    { case: "a body that is not JSON", answer: { text: "<html>" }, user: fallback, failure: "Failed to fetch user:" },
  ])("from $case", async ({ answer, user, warning, failure }) => {
    api.answer("GET", "/api/user/profile", answer);
    const { library } = libraryOver(api);
    await library.fetchUser();
    expect(library.getSnapshot().currentUser).toStrictEqual(user);
    expect(warn.mock.calls).toEqual(warning === undefined ? [] : [["User profile fetch failed with status:", warning]]);
    expect(logged(error)).toEqual(failure === undefined ? [] : [failure]);
  });
});

describe("the workspace list", () => {
  const list = [
    { id: "w1", name: "One" },
    { id: "w2", displayName: "Two" },
  ];
  it.each([
    { case: "the stored id kept", answer: envelope(list), stored: "w2", current: "w2", chosen: "w2", shown: list },
    {
      case: "an unknown id replaced by the first",
      answer: envelope(list),
      stored: "gone",
      current: "gone",
      chosen: "w1",
      shown: list,
    },
    { case: "nothing stored", answer: envelope(list), stored: undefined, current: "", chosen: "w1", shown: list },
    { case: "an empty list", answer: envelope([]), stored: "w9", current: "w9", chosen: "w9", shown: [] },
    {
      case: "data that is no list",
      answer: envelope({ id: "w1" }),
      stored: "w9",
      current: "w9",
      chosen: "w9",
      shown: [],
    },
    {
      case: "a 500 with a list",
      answer: { status: 500, ...envelope(list) },
      stored: "w2",
      current: "w2",
      chosen: "w2",
      shown: list,
    },
  ])("$case", async ({ answer, stored, current, chosen, shown }) => {
    api.answer("GET", "/api/workspaces", answer);
    const { library, signOuts } = libraryOver(api, stored === undefined ? {} : { pellux_workspace_id: stored });
    expect(library.getSnapshot().workspaceId).toBe(current);
    await library.fetchWorkspaces();
    expect(library.getSnapshot()).toMatchObject({ workspaceList: shown, workspaceId: chosen });
    expect(signOuts).toEqual([]);
  });

  it("logs a list that could not be read and keeps the choice", async () => {
    api.answer("GET", "/api/workspaces", unreachable);
    const { library } = libraryOver(api, { pellux_workspace_id: "w1" });
    await library.fetchWorkspaces();
    expect(library.getSnapshot()).toMatchObject({ workspaceList: [], workspaceId: "w1" });
    expect(logged(error)).toEqual(["Failed to fetch workspaces"]);
  });
});

describe("the project list", () => {
  const projects = [project];
  it.each([
    { case: "under data", answer: envelope(projects), shown: projects },
    { case: "under data.projects", answer: envelope({ projects }), shown: projects },
    { case: "a refusal", answer: failed500, shown: [] },
    { case: "data that is no list", answer: envelope({ total: 1 }), shown: [] },
    { case: "no answer", answer: unreachable, shown: [], failure: "Failed to fetch projects" },
  ])("$case", async ({ answer, shown, failure }) => {
    api.answer("GET", "/api/projects", answer);
    const { library } = libraryOver(api);
    library.selectWorkspace("w1");
    await library.fetchProjects("w1");
    expect(library.getSnapshot()).toMatchObject({ projectList: shown, projectsLoading: false });
    expect(logged(error)).toEqual(failure === undefined ? [] : [failure]);
  });

  it("sends the workspace id encoded", async () => {
    api.answer("GET", "/api/projects", envelope([]));
    const { library } = libraryOver(api);
    library.selectWorkspace("a&b=c d");
    await library.fetchProjects("a&b=c d");
    const [sent] = api.sent("GET", "/api/projects");
    expect([...(sent?.query ?? [])]).toEqual([["workspaceId", "a&b=c d"]]);
  });
});

describe("the folder tree", () => {
  const tree = [{ id: "f1", name: "Raw", children: [{ id: "f2", name: "Day 1" }], videoCount: 2, totalSize: "10" }];
  it.each([
    { case: "under data", answer: envelope(tree), shown: tree },
    { case: "without data", answer: { body: { success: true } }, shown: [] },
    { case: "no answer", answer: unreachable, shown: [], failure: "Failed to fetch folders" },
  ])("$case", async ({ answer, shown, failure }) => {
    api.answer("GET", "/api/projects/p%2F1/folders", answer);
    const { library } = libraryOver(api);
    await library.openProject({ ...project, id: "p/1" });
    expect(library.getSnapshot()).toMatchObject({ folderTree: shown, foldersLoading: false });
    expect(logged(error).filter((text) => text !== "Failed to fetch videos")).toEqual(
      failure === undefined ? [] : [failure],
    );
  });
});

describe("the videos", () => {
  it("at the project root: the first page with its cursor, then the project's totals", async () => {
    api.answer("GET", "/api/videos/infinite", envelope(videos("v1", "v2"), { nextCursor: "c1", hasMore: true }));
    api.answer("GET", "/api/videos/stats", envelope({ count: 120, totalSize: "4096" }));
    const { library } = libraryOver(api);
    await library.openProject(project);
    expect(library.getSnapshot()).toMatchObject({
      videoList: videos("v1", "v2"),
      nextCursor: "c1",
      hasMore: true,
      projectStats: { count: 120, totalSize: "4096" },
      videosLoading: false,
    });
    const [page] = api.sent("GET", "/api/videos/infinite");
    expect(Object.fromEntries(page?.query ?? [])).toEqual({ projectId: "p1", limit: "100" });
    expect(Object.fromEntries(api.sent("GET", "/api/videos/stats")[0]?.query ?? [])).toEqual({ projectId: "p1" });
  });

  it.each([{ stats: failed500 }, { stats: unreachable }, { stats: { text: "oops" } }])(
    "a failing totals request ($stats.status $stats.text) leaves the list and says nothing",
    async ({ stats }) => {
      api.answer("GET", "/api/videos/infinite", envelope(videos("v1")));
      api.answer("GET", "/api/videos/stats", stats);
      const { library } = libraryOver(api);
      await library.openProject(project);
      expect(library.getSnapshot()).toMatchObject({
        videoList: videos("v1"),
        projectStats: null,
        videosLoading: false,
      });
      expect(error).not.toHaveBeenCalled();
      expect(warn).not.toHaveBeenCalled();
    },
  );

  it("in a folder: that folder's videos, no paging and no totals", async () => {
    api.answer("GET", "/api/videos/infinite", envelope(videos("v1"), { nextCursor: "c1", hasMore: true }));
    api.answer("GET", "/api/videos", (request) => envelope(videos(`in-${request.query.get("folderId") ?? ""}`)));
    const { library } = libraryOver(api);
    await library.openProject(project);
    await library.openFolder("f 1");
    expect(library.getSnapshot()).toMatchObject({ videoList: videos("in-f 1"), nextCursor: null, hasMore: false });
    expect(Object.fromEntries(api.sent("GET", "/api/videos")[0]?.query ?? [])).toEqual({
      projectId: "p1",
      folderId: "f 1",
    });
    expect(api.sent("GET", "/api/videos/stats")).toHaveLength(1);
  });

  it.each([
    { case: "without data", answer: failed500, failure: undefined },
    { case: "without an answer", answer: unreachable, failure: "Failed to fetch videos" },
  ])("an answer $case keeps the list shown", async ({ answer, failure }) => {
    api.answer("GET", "/api/videos", envelope(videos("v1")));
    const { library } = libraryOver(api);
    await library.openProject(project);
    await library.openFolder("f1");
    api.answer("GET", "/api/videos", answer);
    await library.fetchVideos("p1", "f1");
    expect(library.getSnapshot()).toMatchObject({ videoList: videos("v1"), videosLoading: false });
    expect(logged(error).filter((text) => text === "Failed to fetch videos")).toEqual(
      failure === undefined ? [] : [failure],
    );
  });
});

describe("the next page", () => {
  const firstPage = (nextCursor: string | null, hasMore: boolean) => envelope(videos("v1"), { nextCursor, hasMore });
  it.each([
    {
      case: "cursor and more",
      first: firstPage("c1", true),
      folder: null,
      sent: true,
      shown: videos("v1", "v2"),
      cursor: "c2",
      more: false,
    },
    {
      case: "no cursor",
      first: firstPage(null, true),
      folder: null,
      sent: false,
      shown: videos("v1"),
      cursor: null,
      more: true,
    },
    {
      case: "no more",
      first: firstPage("c1", false),
      folder: null,
      sent: false,
      shown: videos("v1"),
      cursor: "c1",
      more: false,
    },
    {
      case: "a folder open",
      first: firstPage("c1", true),
      folder: "f1",
      sent: false,
      shown: videos("f"),
      cursor: null,
      more: false,
    },
  ])("$case", async ({ first, folder, sent, shown, cursor, more }) => {
    api.answer("GET", "/api/videos/infinite", (request) =>
      request.query.has("cursor") ? envelope(videos("v2"), { nextCursor: "c2", hasMore: false }) : first,
    );
    api.answer("GET", "/api/videos", envelope(videos("f")));
    const { library } = libraryOver(api);
    await library.openProject(project);
    if (folder !== null) await library.openFolder(folder);
    await library.loadMoreVideos();
    const pages = api.sent("GET", "/api/videos/infinite").filter((request) => request.query.has("cursor"));
    expect(pages.map((request) => Object.fromEntries(request.query))).toEqual(
      sent ? [{ projectId: "p1", limit: "100", cursor: "c1" }] : [],
    );
    expect(library.getSnapshot()).toMatchObject({
      videoList: shown,
      nextCursor: cursor,
      hasMore: more,
      moreVideosLoading: false,
    });
  });

  it("a page that fails is logged and the list stays as it was", async () => {
    api.answer("GET", "/api/videos/infinite", (request) =>
      request.query.has("cursor") ? unreachable : envelope(videos("v1"), { nextCursor: "c1", hasMore: true }),
    );
    const { library } = libraryOver(api);
    await library.openProject(project);
    await library.loadMoreVideos();
    expect(library.getSnapshot()).toMatchObject({
      videoList: videos("v1"),
      nextCursor: "c1",
      hasMore: true,
      moreVideosLoading: false,
    });
    expect(logged(error)).toEqual(["Failed to load more videos"]);
  });

  it("asks once while a page is loading", async () => {
    api.answer("GET", "/api/videos/infinite", envelope(videos("v1"), { nextCursor: "c1", hasMore: true }));
    const { library } = libraryOver(api);
    await library.openProject(project);
    const held = api.hold("GET", "/api/videos/infinite");
    const loading = library.loadMoreVideos();
    await library.loadMoreVideos();
    held.release(envelope(videos("v2"), { nextCursor: null, hasMore: false }));
    await loading;
    expect(api.sent("GET", "/api/videos/infinite")).toHaveLength(2);
    expect(library.getSnapshot().videoList).toEqual(videos("v1", "v2"));
  });
});
