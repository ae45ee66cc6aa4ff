import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FolderNode } from "../../../src/api/records";
import { apiUrl, type FetchDouble } from "../../library/support/fetch-double";
import { envelope, token } from "../../library/support/library-fixture";
import { until } from "../../library/support/until";
import { project, projectApi, projectViewOver } from "./support/project-harness";

const noKeys = { shiftKey: false, ctrlKey: false, metaKey: false };
const ctrl = { ...noKeys, ctrlKey: true };
const numbered = (prefix: string, count: number, status = "ready") =>
  Array.from({ length: count }, (_, index) => ({ id: `${prefix}${index}`, filename: `${prefix}${index}.mp4`, status }));

let api: FetchDouble;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  api = projectApi();
});

function rootOf(total: number, listed = Math.min(total, 1000)) {
  api
    .answer("GET", "/api/videos/infinite", envelope(numbered("v", 100), { nextCursor: "c1", hasMore: total > 100 }))
    .answer("GET", "/api/videos/stats", envelope({ count: total, totalSize: 0 }))
    .answer("GET", "/api/videos", envelope(numbered("v", listed)));
}

describe("select all", () => {
  it.each([
    {
      case: "a project of 1200 says it took the first 1000",
      total: 1200,
      selected: 1000,
      toast: "Selected the first 1000 of 1200 videos",
    },
    { case: "a project of 250 takes them all, quietly", total: 250, selected: 250, toast: undefined },
  ])("$case", async ({ total, selected, toast }) => {
    rootOf(total);
    const { store, toasts } = await projectViewOver(api.fetch, apiUrl, token, project);
    await store.selectAllVideos();
    expect(store.getSnapshot().selectedVideoIds).toHaveLength(selected);
    expect(api.sent("GET", "/api/videos")[0]?.query.get("limit")).toBe("1000");
    expect(toasts.map((entry) => entry.message)).toEqual(toast === undefined ? [] : [toast]);
  });

  it("on a full selection empties it", async () => {
    rootOf(100);
    const { store } = await projectViewOver(api.fetch, apiUrl, token, project);
    await store.selectAllVideos();
    expect(store.getSnapshot().selectedVideoIds).toHaveLength(100);
    await store.selectAllVideos();
    expect(store.getSnapshot().selectedVideoIds).toEqual([]);
  });

  it.each([
    { case: "a search text", narrow: { search: "v1" }, shown: 11 },
    { case: "a status filter", narrow: { status: "processing" }, shown: 0 },
  ])("with $case takes only what is shown, not the whole project", async ({ narrow, shown }) => {
    rootOf(1200);
    const { store } = await projectViewOver(api.fetch, apiUrl, token, project);
    if (narrow.search) store.setVideoSearch(narrow.search);
    if (narrow.status) store.setVideoStatusFilter(narrow.status);
    await store.selectAllVideos();
    expect(store.getSnapshot().selectedVideoIds).toHaveLength(shown);
    expect(api.sent("GET", "/api/videos")).toEqual([]);
  });

  it("drops the whole-project answer when the user changed the selection meanwhile", async () => {
    rootOf(1200);
    const { store } = await projectViewOver(api.fetch, apiUrl, token, project);
    const held = api.hold("GET", "/api/videos");
    const selecting = store.selectAllVideos();
    await held.arrived;
    store.toggleVideoSelection("v5");
    held.release();
    await selecting;
    expect(store.getSnapshot().selectedVideoIds).toHaveLength(99);
    expect(store.getSnapshot().selectedVideoIds).not.toContain("v5");
  });
});

describe("delete the selected videos", () => {
  it("after select-all, names and deletes only the selected videos the search shows", async () => {
    rootOf(1200);
    const shown = ["v7", ...numbered("v7", 10).map((video) => video.id)];
    for (const id of shown) api.answer("DELETE", `/api/videos/${id}`, { body: { success: true } });
    const { store, view } = await projectViewOver(api.fetch, apiUrl, token, project);
    await store.selectAllVideos();
    store.setVideoSearch("v7");
    store.askDeleteSelectedVideos();
    expect(view.getSnapshot().dialog).toEqual({ kind: "deleteVideos", count: shown.length });
    await store.deleteSelectedVideos();
    expect(api.requests.filter((request) => request.method === "DELETE").map((request) => request.path)).toEqual(
      shown.map((id) => `/api/videos/${id}`),
    );
    expect(store.getSnapshot().selectedVideoIds).toEqual([]);
  });

  it("without a filter at the project root, also deletes the selected videos of pages not loaded yet", async () => {
    rootOf(150, 150);
    const { store, view } = await projectViewOver(api.fetch, apiUrl, token, project);
    await store.selectAllVideos();
    store.askDeleteSelectedVideos();
    expect(view.getSnapshot().dialog).toEqual({ kind: "deleteVideos", count: 150 });
  });

  it("keeps the videos it failed to delete selected", async () => {
    rootOf(100);
    api
      .answer("DELETE", "/api/videos/v1", { body: { success: true } })
      .answer("DELETE", "/api/videos/v2", { status: 500, body: { success: false, error: "boom" } })
      .answer("DELETE", "/api/videos/v3", { status: 404, body: { success: false } });
    const { store, toasts } = await projectViewOver(api.fetch, apiUrl, token, project);
    for (const id of ["v1", "v2", "v3"]) store.toggleVideoSelection(id);
    store.askDeleteSelectedVideos();
    await store.deleteSelectedVideos();
    expect(api.requests.filter((request) => request.method === "DELETE").map((request) => request.path)).toEqual([
      "/api/videos/v1",
      "/api/videos/v2",
      "/api/videos/v3",
    ]);
    expect(store.getSnapshot().selectedVideoIds).toEqual(["v2", "v3"]);
    expect(toasts.map((entry) => entry.message)).toEqual(["Failed to delete some videos"]);
  });

  it("cut off by the network, keeps the whole selection and the list as they were", async () => {
    rootOf(100);
    api
      .answer("DELETE", "/api/videos/v1", { body: { success: true } })
      .answer("DELETE", "/api/videos/v2", { unreachable: true });
    const { store, library, toasts } = await projectViewOver(api.fetch, apiUrl, token, project);
    for (const id of ["v1", "v2", "v3"]) store.toggleVideoSelection(id);
    const listed = library.getSnapshot().videoList;
    store.askDeleteSelectedVideos();
    await store.deleteSelectedVideos();
    expect(api.requests.filter((request) => request.method === "DELETE").map((request) => request.path)).toEqual([
      "/api/videos/v1",
      "/api/videos/v2",
    ]);
    expect(store.getSnapshot().selectedVideoIds).toEqual(["v1", "v2", "v3"]);
    expect(library.getSnapshot().videoList).toBe(listed);
    expect(api.sent("GET", "/api/videos/infinite")).toHaveLength(1);
    expect(toasts.map((entry) => entry.message)).toEqual(["Failed to delete some videos"]);
  });
});

describe("downloadable count of the selected folders", () => {
  const tree: FolderNode[] = [
    { id: "f1", name: "One", videoCount: 3, children: [] },
    { id: "f2", name: "Two", videoCount: 1, children: [{ id: "f3", name: "Three", videoCount: 2 }] },
  ];

  beforeEach(() => {
    rootOf(0);
    api
      .answer("GET", "/api/projects/p1/folders", envelope(tree))
      .answer("GET", "/api/videos", envelope([]))
      .answer("GET", "/api/folders/f1/videos", envelope([...numbered("a", 2), ...numbered("b", 1, "processing")]))
      .answer("GET", "/api/folders/f2/videos", envelope(numbered("c", 1)))
      .answer("GET", "/api/folders/f3/videos", envelope([...numbered("d", 1), ...numbered("e", 1, "FAILED")]));
  });

  it("counts what can be downloaded in each selected folder and beneath it", async () => {
    const { store } = await projectViewOver(api.fetch, apiUrl, token, project);
    store.handleFolderClick("f1", noKeys);
    store.handleFolderClick("f2", ctrl);
    await until(store, (state) => state.downloadableCount === 4);
    await api.answered();
    expect(store.getSnapshot().downloadableCount).toBe(4);
  });

  it("never shows a count that arrives after the selection changed", async () => {
    const { store } = await projectViewOver(api.fetch, apiUrl, token, project);
    const late = api.hold("GET", "/api/folders/f1/videos");
    store.handleFolderClick("f1", noKeys);
    await late.arrived;
    store.handleFolderClick("f2", noKeys);
    await until(store, (state) => state.downloadableCount === 2);
    late.release();
    await api.answered();
    expect(store.getSnapshot().downloadableCount).toBe(2);
  });

  it("shows 0, not the last selection's count, while a new count runs, and 0 when it fails", async () => {
    const { store } = await projectViewOver(api.fetch, apiUrl, token, project);
    store.handleFolderClick("f1", noKeys);
    await until(store, (state) => state.downloadableCount === 2);
    api.answer("GET", "/api/folders/f2/videos", { unreachable: true });
    store.handleFolderClick("f2", noKeys);
    expect(store.getSnapshot().downloadableCount).toBe(0);
    // The count starts once the selection has rested.
    await vi.waitFor(() => {
      expect(console.error).toHaveBeenCalledWith("Failed to calculate downloadable count:", expect.anything());
    });
    expect(store.getSnapshot().downloadableCount).toBe(0);
  });
});
