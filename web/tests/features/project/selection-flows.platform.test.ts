// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Project } from "../../../src/api/records";
import { startPlatform, type PlatformHandle } from "../../transfers/support/platform";
import { projectViewOver } from "./support/project-harness";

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
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

// More videos than one page, so that select-all takes the whole project.
async function projectOf(name: string, count: number): Promise<Project> {
  const project = ((await platform.api("POST", "/projects", { name, workspaceId })).json as { data: Project }).data;
  for (let index = 0; index < count; index++) {
    await platform.control("POST", "/videos", {
      id: `${name}-${index}`,
      filename: `${index % 10 === 0 ? "keep" : "take"}-${index}.mp4`,
      projectId: project.id,
      size: 8,
    });
  }
  return project;
}

const remaining = async (project: Project) =>
  ((await platform.api("GET", `/videos?projectId=${project.id}`)).json as { data: { id: string }[] }).data.map(
    (video) => video.id,
  );

describe("on the test platform", () => {
  it("select-all, then a search, then Delete: only the shown videos go; a refused one stays selected", async () => {
    const project = await projectOf("flow", 130);
    await platform.addFault({ route: "video-delete", videoId: "flow-40", action: { status: 500 } });
    const { store, view, library, toasts } = await projectViewOver(fetch, platform.baseUrl, platform.token, project);
    expect(library.getSnapshot().hasMore).toBe(true);

    await store.selectAllVideos();
    expect(store.getSnapshot().selectedVideoIds).toHaveLength(130);
    store.setVideoSearch("keep");
    store.askDeleteSelectedVideos();
    const dialog = view.getSnapshot().dialog;
    // The first page (100, newest first) holds keep-30 to keep-120: 10 shown.
    expect(dialog).toEqual({ kind: "deleteVideos", count: 10 });
    await store.deleteSelectedVideos();

    const left = await remaining(project);
    expect(left).toHaveLength(121);
    // The hidden ones (page 2 and the searched-away) and the refused one stay.
    expect(left.filter((id) => Number(id.split("-")[1]) % 10 === 0).sort()).toEqual([
      "flow-0",
      "flow-10",
      "flow-20",
      "flow-40",
    ]);
    expect(store.getSnapshot().selectedVideoIds).toEqual(["flow-40"]);
    expect(toasts.map((toast) => toast.message)).toEqual(["Failed to delete some videos"]);
  });
});

describe("deleting the open folder", () => {
  it("returns to the project root, so the deleted folder's videos leave the screen", async () => {
    const project = ((await platform.api("POST", "/projects", { name: "gone", workspaceId })).json as { data: Project })
      .data;
    const outer = (
      (await platform.api("POST", `/projects/${project.id}/folders`, { name: "Outer", parentId: null })).json as {
        data: { id: string };
      }
    ).data;
    const inner = (
      (await platform.api("POST", `/projects/${project.id}/folders`, { name: "Inner", parentId: outer.id })).json as {
        data: { id: string };
      }
    ).data;
    await platform.control("POST", "/videos", {
      id: "gone-root",
      filename: "root.mp4",
      projectId: project.id,
      size: 8,
    });
    await platform.control("POST", "/videos", {
      id: "gone-inner",
      filename: "inner.mp4",
      projectId: project.id,
      folderId: inner.id,
      size: 8,
    });
    const { store, library } = await projectViewOver(fetch, platform.baseUrl, platform.token, project);
    await library.openFolder(inner.id);
    expect(library.getSnapshot().videoList.map((video) => video.id)).toEqual(["gone-inner"]);

    const outerNode = library.getSnapshot().folderTree.find((folder) => folder.id === outer.id);
    if (!outerNode) throw new Error("the folder tree lacks the outer folder");
    await store.deleteSelectedFolders([outerNode]);

    await vi.waitFor(() => {
      expect(library.getSnapshot().currentFolderId).toBeNull();
      expect(library.getSnapshot().videoList.map((video) => video.id)).toEqual(["gone-root"]);
    });
  });
});
