// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Project } from "../../src/api/records";
import type { LibraryState } from "../../src/library/library-state";
import { libraryWith } from "./support/library-fixture";
import { resetPlatform, seedLibrary, startLibraryPlatform, type LibraryPlatform } from "./support/library-platform";
import { until } from "./support/until";

// The main paths against the local test platform: real HTTP, real envelopes.
let platform: LibraryPlatform;
let spring: Project;
let harbour: Project;

beforeAll(async () => {
  platform = await startLibraryPlatform();
});
afterAll(async () => {
  await platform.stop();
});
beforeEach(async () => {
  ({ spring, harbour } = await seedLibrary(platform));
});

const idle = (s: LibraryState) => !s.projectsLoading && !s.foldersLoading && !s.videosLoading && !s.moreVideosLoading;
const signedInAndIdle = (s: LibraryState) => s.currentUser !== null && s.workspaceList.length > 0 && idle(s);
const ids = (list: { id: string }[]) => list.map((item) => item.id);
const names = (list: { name?: string }[]) => list.map((item) => item.name);
const sent = (route: string) => platform.log.since(0).filter((entry) => entry.route === route);

function signedOut(stored: Record<string, string> = {}) {
  return libraryWith(fetch, platform.baseUrl, stored);
}

async function signedIn(stored: Record<string, string> = {}) {
  const signed = signedOut(stored);
  signed.signIn(platform.token);
  await until(signed.library, signedInAndIdle);
  return signed;
}

describe("signing in", () => {
  it("sends nothing without a token and starts from the stored workspace", () => {
    const { library } = signedOut({ pellux_workspace_id: "ws-2" });
    expect(library.getSnapshot().workspaceId).toBe("ws-2");
    expect(platform.log.since(0)).toEqual([]);
  });

  it("shows the user, the workspaces and the stored workspace's projects, all asked with the token", async () => {
    const { library, storage } = await signedIn({ pellux_workspace_id: "ws-2" });
    expect(library.getSnapshot()).toMatchObject({
      currentUser: { id: "usr_local", name: "Local Tester", email: "tester@example.com", photoUrl: null },
      workspaceId: "ws-2",
    });
    expect(names(library.getSnapshot().workspaceList)).toEqual(["Northwind", "Contoso"]);
    expect(library.getSnapshot().projectList).toMatchObject([{ id: "prj-b", name: "Harbour", _count: { videos: 0 } }]);
    expect(storage.getItem("pellux_workspace_id")).toBe("ws-2");
    expect(new Set(platform.log.since(0).map((entry) => entry.auth))).toEqual(new Set(["ok"]));
  });

  it("replaces a stored workspace the account no longer has by the first, stores it and lists its projects", async () => {
    const { library, storage } = await signedIn({ pellux_workspace_id: "ws-gone" });
    await until(library, (s) => s.workspaceId === "ws-1" && idle(s));
    expect(names(library.getSnapshot().projectList)).toEqual(["Spring"]);
    expect(storage.getItem("pellux_workspace_id")).toBe("ws-1");
    expect(sent("projects")).toHaveLength(2);
  });

  it("keeps the choice when the account has no workspace", async () => {
    await resetPlatform(platform);
    platform.library.clear();
    const { library, signIn } = signedOut({ pellux_workspace_id: "ws-2" });
    signIn(platform.token);
    await until(library, (s) => s.currentUser !== null && idle(s));
    await library.fetchWorkspaces();
    expect(library.getSnapshot()).toMatchObject({ workspaceId: "ws-2", workspaceList: [] });
  });
});

describe("choosing a workspace", () => {
  it("stores it, closes the open project and lists its projects", async () => {
    const { library, storage } = await signedIn({ pellux_workspace_id: "ws-1" });
    await library.openProject(spring);
    library.selectWorkspace("ws-2");
    expect(storage.getItem("pellux_workspace_id")).toBe("ws-2");
    const state = await until(library, idle);
    expect(state).toMatchObject({ workspaceId: "ws-2", currentProject: null, videoList: [], folderTree: [] });
    expect(names(state.projectList)).toEqual(["Harbour"]);
  });

  it("waits for a token before storing or listing anything", () => {
    const { library, storage } = signedOut();
    library.selectWorkspace("ws-2");
    expect(storage.getItem("pellux_workspace_id")).toBeNull();
    expect(platform.log.since(0)).toEqual([]);
  });
});

describe("signing out", () => {
  const nothingShown = {
    currentUser: null,
    workspaceList: [],
    workspaceId: "",
    projectList: [],
    currentProject: null,
    folderTree: [],
    currentFolderId: null,
    videoList: [],
    nextCursor: null,
    hasMore: false,
    projectStats: null,
  };

  it("empties the workspaces, the projects, the open project and its videos", async () => {
    const { library, session, storage } = await signedIn({ pellux_workspace_id: "ws-1" });
    await library.openProject(spring);
    await session.signOut("user");
    expect(library.getSnapshot()).toMatchObject(nothingShown);
    expect(storage.getItem("pellux_workspace_id")).toBeNull();
  });

  it("follows a refused token at the workspace list; signing in again picks the first workspace", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { library, signIn, signOuts, session } = signedOut({ pellux_workspace_id: "ws-2" });
    signIn("not-the-token");
    await until(session, (s) => s.sessionToken === "");
    expect(signOuts).toEqual(["unauthorized"]);
    expect(library.getSnapshot()).toMatchObject(nothingShown);
    signIn(platform.token);
    expect((await until(library, signedInAndIdle)).workspaceId).toBe("ws-1");
  });

  it.each(["profile", "projects"])("is not what a 401 to %s leads to", async (route) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    platform.faults.add({ route, action: { status: 401, body: { success: false, error: "Unauthorized" } } });
    const { signOuts } = await signedIn({ pellux_workspace_id: "ws-1" });
    expect(signOuts).toEqual([]);
  });
});

describe("browsing a project", () => {
  it("opens at its root with a first page, its totals and its tree; the next page brings the rest", async () => {
    const { library } = await signedIn();
    await library.openProject(spring);
    const first = library.getSnapshot();
    expect(first).toMatchObject({ hasMore: true, projectStats: { count: 103 } });
    expect(first.videoList).toHaveLength(100);
    expect(first.folderTree.map((folder) => [folder.name, names(folder.children ?? [])])).toEqual([["Raw", ["Day 1"]]]);
    await library.loadMoreVideos();
    const all = library.getSnapshot();
    expect(all).toMatchObject({ hasMore: false, nextCursor: null });
    expect(new Set(ids(all.videoList)).size).toBe(103);
  });

  it("a folder shows its own videos and never pages", async () => {
    const { library } = await signedIn();
    await library.openProject(spring);
    await library.openFolder("fld-day1");
    expect(ids(library.getSnapshot().videoList)).toEqual(["day1-000", "day1-001"]);
    await library.loadMoreVideos();
    expect(library.getSnapshot().videoList).toHaveLength(2);
  });
});

describe("changes", () => {
  it("a project is created under its trimmed name while the dialog is busy, renamed and deleted; the list follows", async () => {
    const { library, toasts } = await signedIn();
    const busy: boolean[] = [];
    library.subscribe(() => {
      const { creatingProject } = library.getSnapshot();
      if (busy.at(-1) !== creatingProject) busy.push(creatingProject);
    });
    await expect(library.createProject(" Summer ")).resolves.toBe(true);
    expect(busy).toEqual([true, false]);
    const listed = await until(library, (s) => idle(s) && names(s.projectList).includes("Summer"));
    const summer = listed.projectList.find((p) => p.name === "Summer");
    if (!summer) throw new Error("the new project is not listed");
    expect(summer.workspaceId).toBe("ws-1");
    await expect(library.renameProject(summer, "Autumn")).resolves.toBe(true);
    await until(library, (s) => idle(s) && names(s.projectList).includes("Autumn"));
    await expect(library.deleteProject(summer)).resolves.toBe(true);
    await until(library, (s) => idle(s) && !ids(s.projectList).includes(summer.id));
    expect(toasts).toEqual([]);
  });

  it("renaming the open project renames it on screen", async () => {
    const { library } = await signedIn();
    await library.openProject(spring);
    await expect(library.renameProject(spring, " Spring Cut ")).resolves.toBe(true);
    expect(library.getSnapshot().currentProject).toMatchObject({ id: "prj-a", name: "Spring Cut" });
  });

  it.each([
    { case: "the open project closes it", deleted: () => spring, open: () => null },
    { case: "another project keeps the open one", deleted: () => harbour, open: () => spring },
  ])("deleting $case", async ({ deleted, open }) => {
    const { library } = await signedIn();
    await library.openProject(spring);
    await expect(library.deleteProject(deleted())).resolves.toBe(true);
    expect(library.getSnapshot().currentProject?.id ?? null).toBe(open()?.id ?? null);
  });

  it.each([
    { case: "at the project root is a top folder", folder: null, parent: () => undefined },
    {
      case: "inside the open folder is its child",
      folder: "fld-raw",
      parent: (tree: LibraryState["folderTree"]) => tree[0],
    },
  ])("a new folder $case", async ({ folder, parent }) => {
    const { library } = await signedIn();
    await library.openProject(spring);
    if (folder !== null) await library.openFolder(folder);
    await expect(library.createFolder(" Day 2 ")).resolves.toBe(true);
    const state = await until(library, (s) => idle(s) && JSON.stringify(s.folderTree).includes("Day 2"));
    const siblings = parent(state.folderTree)?.children ?? state.folderTree;
    expect(names(siblings)).toContain("Day 2");
  });

  it("a video is renamed and deleted, and the open folder's list follows", async () => {
    const { library, toasts } = await signedIn();
    await library.openProject(spring);
    await library.openFolder("fld-day1");
    const [video] = library.getSnapshot().videoList;
    if (!video) throw new Error("the folder is empty");
    await expect(library.renameVideo(video, " hero.mp4 ")).resolves.toBe(true);
    await until(library, (s) => idle(s) && s.videoList.some((v) => v.filename === "hero.mp4"));
    await expect(library.deleteVideo(video)).resolves.toBe(true);
    await until(library, (s) => idle(s) && s.videoList.length === 1);
    expect(toasts).toEqual([]);
  });

  it("a refusal shows the platform's reason", async () => {
    const { library, toasts } = await signedIn();
    await library.openProject(spring);
    await expect(library.renameProject({ ...harbour, id: "prj-gone" }, "Winter")).resolves.toBe(false);
    await expect(library.deleteVideo({ id: "vid-gone" })).resolves.toBe(false);
    expect(toasts).toEqual(["Project not found", "Video not found"]);
  });
});

describe("selections", () => {
  it("lists every video id of the project and the videos of one folder", async () => {
    const { library } = await signedIn();
    expect(await library.listProjectVideoIds("prj-a")).toHaveLength(103);
    expect(ids(await library.folderVideos("fld-day1"))).toEqual(["day1-000", "day1-001"]);
  });

  it("bulk deletions report what the platform refused and the lists follow", async () => {
    const { library, toasts } = await signedIn();
    await library.openProject(spring);
    await expect(library.deleteVideos(["root-000", "vid-missing", "root-001"])).resolves.toEqual({
      failed: ["vid-missing"],
    });
    expect([platform.store.videos.has("root-000"), platform.store.videos.has("root-001")]).toEqual([false, false]);
    await expect(library.deleteFolders(["fld-day1", "fld-missing"])).resolves.toEqual({ failed: ["fld-missing"] });
    expect(toasts).toEqual(["Failed to delete some videos", "Failed to delete: fld-missing"]);
    const after = await until(library, (s) => idle(s) && s.folderTree[0]?.children?.length === 0);
    expect(after.projectStats).toMatchObject({ count: 99 });
  });
});
