import { beforeEach, describe, expect, it } from "vitest";
import type { Project } from "../../src/api/records";
import type { LibraryState } from "../../src/library/library-state";
import type { LibraryStore } from "../../src/library/library-store";
import { FetchDouble } from "./support/fetch-double";
import { envelope, libraryOver, token, videos } from "./support/library-fixture";
import { until } from "./support/until";

// Each case holds one answer, moves the user on, then lets the held answer
// arrive: what the user moved to must stay on screen.
let api: FetchDouble;

const p1: Project = { id: "p1", name: "One", workspaceId: "w1" };
const p2: Project = { id: "p2", name: "Two", workspaceId: "w1" };
const idle = (s: LibraryState) => !s.projectsLoading && !s.foldersLoading && !s.videosLoading && !s.moreVideosLoading;

beforeEach(() => {
  api = new FetchDouble()
    .answer("GET", "/api/user/profile", envelope({ id: "u1" }))
    .answer("GET", "/api/workspaces", envelope([{ id: "w1" }, { id: "w2" }]))
    .answer("GET", "/api/projects", (r) => envelope([{ id: `of-${r.query.get("workspaceId") ?? ""}` }]))
    .answer("GET", "/api/projects/p1/folders", envelope([{ id: "f-p1", name: "p1" }]))
    .answer("GET", "/api/projects/p2/folders", envelope([{ id: "f-p2", name: "p2" }]))
    .answer("GET", "/api/videos/infinite", (r) =>
      envelope(videos(`${r.query.get("projectId") ?? ""}${r.query.get("cursor") ?? ""}`), {
        nextCursor: "c",
        hasMore: true,
      }),
    )
    .answer("GET", "/api/videos/stats", (r) => envelope({ count: r.query.get("projectId") === "p1" ? 1 : 2 }))
    .answer("GET", "/api/videos", (r) => envelope(videos(`in-${r.query.get("folderId") ?? ""}`)))
    .answer("PATCH", "/api/projects/p1", envelope({}));
});

async function signedIn() {
  const signed = libraryOver(api, { pellux_workspace_id: "w1" });
  signed.signIn(token);
  await until(signed.library, (s) => s.workspaceList.length > 0 && idle(s));
  return signed;
}

interface StaleCase {
  case: string;
  before?: (library: LibraryStore) => Promise<unknown>;
  held: [method: string, path: string];
  start: (library: LibraryStore) => Promise<unknown>;
  moveOn: (library: LibraryStore, signOut: () => Promise<void>) => Promise<unknown>;
  shown: Partial<LibraryState>;
}

const cases: StaleCase[] = [
  {
    case: "projects of the workspace left",
    held: ["GET", "/api/projects"],
    start: (library) => library.fetchProjects("w1"),
    moveOn: async (library) => {
      library.selectWorkspace("w2");
      await until(library, idle);
    },
    shown: { workspaceId: "w2", projectList: [{ id: "of-w2" }] as Project[] },
  },
  {
    case: "a project list asked for by a rename after the workspace changed",
    held: ["PATCH", "/api/projects/p1"],
    start: (library) => library.renameProject(p1, "New"),
    moveOn: async (library) => {
      library.selectWorkspace("w2");
      await until(library, idle);
    },
    shown: { workspaceId: "w2", projectList: [{ id: "of-w2" }] as Project[] },
  },
  {
    case: "the folders of the project left",
    held: ["GET", "/api/projects/p1/folders"],
    start: (library) => library.openProject(p1),
    moveOn: (library) => library.openProject(p2),
    shown: { currentProject: p2, folderTree: [{ id: "f-p2", name: "p2" }] },
  },
  {
    case: "the first page of the project left",
    held: ["GET", "/api/videos/infinite"],
    start: (library) => library.openProject(p1),
    moveOn: (library) => library.openProject(p2),
    shown: { videoList: videos("p2"), projectStats: { count: 2 } },
  },
  {
    case: "the totals of the project left",
    held: ["GET", "/api/videos/stats"],
    start: (library) => library.openProject(p1),
    moveOn: (library) => library.openProject(p2),
    shown: { videoList: videos("p2"), projectStats: { count: 2 } },
  },
  {
    case: "the videos of the folder left",
    before: (library) => library.openProject(p1),
    held: ["GET", "/api/videos"],
    start: (library) => library.openFolder("f1"),
    moveOn: (library) => library.openFolder("f2"),
    shown: { currentFolderId: "f2", videoList: videos("in-f2") },
  },
  {
    case: "a next page after a folder was opened",
    before: (library) => library.openProject(p1),
    held: ["GET", "/api/videos/infinite"],
    start: (library) => library.loadMoreVideos(),
    moveOn: (library) => library.openFolder("f1"),
    shown: { currentFolderId: "f1", videoList: videos("in-f1"), nextCursor: null, hasMore: false },
  },
  {
    case: "the videos of a project closed",
    held: ["GET", "/api/videos/infinite"],
    start: (library) => library.openProject(p1),
    moveOn: (library) => library.openProject(null),
    shown: { currentProject: null, videoList: [], folderTree: [], projectStats: null },
  },
  {
    case: "projects after signing out",
    held: ["GET", "/api/projects"],
    start: (library) => library.fetchProjects("w1"),
    moveOn: (_library, signOut) => signOut(),
    shown: { workspaceId: "", projectList: [] },
  },
  {
    case: "the user after signing out",
    held: ["GET", "/api/user/profile"],
    start: (library) => library.fetchUser(),
    moveOn: (_library, signOut) => signOut(),
    shown: { currentUser: null },
  },
];

describe("an answer for a view the user has left", () => {
  it.each(cases)("is dropped: $case", async ({ before, held, start, moveOn, shown }) => {
    const { library, session } = await signedIn();
    await before?.(library);
    const hold = api.hold(...held);
    const late = start(library);
    await hold.arrived;
    await moveOn(library, () => session.signOut("user"));
    hold.release();
    await late;
    expect(library.getSnapshot()).toMatchObject({ ...shown, projectsLoading: false, videosLoading: false });
  });

  it("the start's project list for a stored workspace the account no longer has", async () => {
    const hold = api.hold("GET", "/api/projects");
    const { library, signIn } = libraryOver(api, { pellux_workspace_id: "gone" });
    signIn(token);
    await until(library, (s) => s.workspaceId === "w1" && !s.projectsLoading);
    hold.release();
    await api.answered();
    expect(library.getSnapshot()).toMatchObject({
      workspaceId: "w1",
      projectList: [{ id: "of-w1" }],
      projectsLoading: false,
    });
  });
});

describe("a request for a view that is not on screen", () => {
  it.each([
    { case: "projects of another workspace", route: "/api/projects", run: (l: LibraryStore) => l.fetchProjects("w2") },
    {
      case: "folders of another project",
      route: "/api/projects/p2/folders",
      run: (l: LibraryStore) => l.fetchFolders("p2"),
    },
    { case: "videos of a folder not open", route: "/api/videos", run: (l: LibraryStore) => l.fetchVideos("p1", "f9") },
    {
      case: "videos of another project",
      route: "/api/videos/infinite",
      run: (l: LibraryStore) => l.fetchVideos("p2", null),
    },
  ])("is not sent: $case", async ({ route, run }) => {
    const { library } = await signedIn();
    await library.openProject(p1);
    const before = library.getSnapshot();
    const sentBefore = api.sent("GET", route).length;
    await run(library);
    expect(api.sent("GET", route)).toHaveLength(sentBefore);
    expect(library.getSnapshot()).toBe(before);
  });
});
