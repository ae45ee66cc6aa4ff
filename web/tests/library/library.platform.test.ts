// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Project } from "../../src/api/records";
import type { LibraryState } from "../../src/library/library-state";
import { libraryWith } from "./support/library-fixture";
import { addVideos, startLibraryPlatform, type LibraryPlatform } from "./support/library-platform";
import { until } from "./support/until";

// The main paths against the local test platform: real HTTP, real envelopes.
let platform: LibraryPlatform;
let spring: Project;

beforeAll(async () => {
  platform = await startLibraryPlatform();
});
afterAll(async () => {
  await platform.stop();
});
beforeEach(async () => {
  await platform.resetData();
  const { library } = platform;
  library.addWorkspace({ id: "ws-1", name: "Northwind" });
  library.addWorkspace({ id: "ws-2", name: "Contoso" });
  spring = { ...library.addProject({ id: "prj-a", name: "Spring", workspaceId: "ws-1" }) };
  library.addProject({ id: "prj-b", name: "Harbour", workspaceId: "ws-2" });
  library.addFolder({ id: "fld-raw", name: "Raw", projectId: "prj-a" });
  library.addFolder({ id: "fld-day1", name: "Day 1", projectId: "prj-a", parentId: "fld-raw" });
  addVideos(platform, 101, { projectId: "prj-a" }, "root");
  addVideos(platform, 2, { projectId: "prj-a", folderId: "fld-day1" }, "day1");
});

const idle = (s: LibraryState) => !s.projectsLoading && !s.foldersLoading && !s.videosLoading && !s.moreVideosLoading;

async function signedIn(stored: Record<string, string> = {}) {
  const signed = libraryWith(fetch, platform.baseUrl, stored);
  signed.signIn(platform.token);
  await until(signed.library, (s) => s.currentUser !== null && s.workspaceList.length > 0 && idle(s));
  return signed;
}

const ids = (list: { id: string }[]) => list.map((item) => item.id);
const names = (list: { name: string }[]) => list.map((item) => item.name);

describe("against the test platform", () => {
  it("signing in shows the user, the workspaces and the stored workspace's projects", async () => {
    const { library } = await signedIn({ pellux_workspace_id: "ws-2" });
    expect(library.getSnapshot()).toMatchObject({
      currentUser: { id: "usr_local", name: "Local Tester", email: "tester@example.com", photoUrl: null },
      workspaceId: "ws-2",
    });
    expect(names(library.getSnapshot().workspaceList as Project[])).toEqual(["Northwind", "Contoso"]);
    expect(names(library.getSnapshot().projectList)).toEqual(["Harbour"]);
  });

  it("a project opens at its root with a first page, its totals and its tree; the next page brings the rest", async () => {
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

  it("a project is created, renamed and deleted, and the list follows", async () => {
    const { library, toasts } = await signedIn();
    await expect(library.createProject(" Summer ")).resolves.toBe(true);
    const summer = (await until(library, (s) => idle(s) && names(s.projectList).includes("Summer"))).projectList.find(
      (p) => p.name === "Summer",
    );
    if (!summer) throw new Error("the new project is not listed");
    await expect(library.renameProject(summer, "Autumn")).resolves.toBe(true);
    await until(library, (s) => idle(s) && names(s.projectList).includes("Autumn"));
    await expect(library.deleteProject(summer)).resolves.toBe(true);
    await until(library, (s) => idle(s) && !ids(s.projectList).includes(summer.id));
    await expect(library.renameProject(summer, "Winter")).resolves.toBe(false);
    expect(toasts).toEqual(["Project not found"]);
  });

  it("a folder made inside the open folder becomes its child; a video is renamed and deleted", async () => {
    const { library, toasts } = await signedIn();
    await library.openProject(spring);
    await library.openFolder("fld-raw");
    await expect(library.createFolder("Day 2")).resolves.toBe(true);
    const tree = (await until(library, (s) => idle(s) && (s.folderTree[0]?.children?.length ?? 0) === 2)).folderTree;
    expect(names(tree[0]?.children ?? [])).toEqual(["Day 1", "Day 2"]);

    await library.openFolder("fld-day1");
    const [video] = library.getSnapshot().videoList;
    if (!video) throw new Error("the folder is empty");
    await expect(library.renameVideo(video, " hero.mp4 ")).resolves.toBe(true);
    await until(library, (s) => idle(s) && s.videoList.some((v) => v.filename === "hero.mp4"));
    await expect(library.deleteVideo(video)).resolves.toBe(true);
    await until(library, (s) => idle(s) && s.videoList.length === 1);
    await expect(library.deleteVideo(video)).resolves.toBe(false);
    expect(toasts).toEqual(["Video not found"]);
  });

  it("bulk deletions report what the platform refused", async () => {
    const { library, toasts } = await signedIn();
    await library.openProject(spring);
    expect(await library.listProjectVideoIds("prj-a")).toHaveLength(103);
    expect(ids(await library.folderVideos("fld-day1"))).toEqual(["day1-000", "day1-001"]);

    await expect(library.deleteVideos(["root-000", "vid-missing", "root-001"])).resolves.toEqual({ failed: ["vid-missing"] });
    expect([platform.store.videos.has("root-000"), platform.store.videos.has("root-001")]).toEqual([false, false]);
    await expect(library.deleteFolders(["fld-day1", "fld-missing"])).resolves.toEqual({ failed: ["fld-missing"] });
    expect(toasts).toEqual(["Failed to delete some videos", "Failed to delete: fld-missing"]);
    const after = await until(library, (s) => idle(s) && s.folderTree.length === 1 && s.folderTree[0]?.children?.length === 0);
    expect(after.projectStats).toMatchObject({ count: 99 });
  });

  it("a token the platform refuses signs out at the workspace list", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { library, signIn, signOuts, session } = libraryWith(fetch, platform.baseUrl, { pellux_workspace_id: "ws-1" });
    signIn("not-the-token");
    await until(session, (s) => s.sessionToken === "");
    expect(signOuts).toEqual(["unauthorized"]);
    expect(library.getSnapshot()).toMatchObject({ workspaceId: "", workspaceList: [], projectList: [], currentUser: null });
  });
});
