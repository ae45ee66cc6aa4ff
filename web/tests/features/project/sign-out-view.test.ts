import { beforeEach, describe, expect, it, vi } from "vitest";
import { openPageDialog } from "../../../src/features/view-state";
import { apiUrl } from "../../library/support/fetch-double";
import { envelope, token } from "../../library/support/library-fixture";
import { until } from "../../library/support/until";
import { project, projectApi, projectViewOver } from "./support/project-harness";

const noKeys = { shiftKey: false, ctrlKey: false, metaKey: false };

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

// Signed in with a project open, a folder and a video selected, searches
// typed, a dialog, the account menu and the transfers panel open.
async function busyView() {
  const api = projectApi([{ id: "f1", name: "Cuts", children: [] }])
    .answer("GET", "/api/videos/infinite", envelope([{ id: "v1", filename: "a.mp4", status: "ready" }]))
    .answer("GET", "/api/videos/stats", envelope({ count: 1, totalSize: 0 }))
    .answer("GET", "/api/folders/f1/videos", envelope([]));
  const opened = await projectViewOver(api.fetch, apiUrl, token, project);
  const { store, view } = opened;
  store.handleFolderClick("f1", { ...noKeys, ctrlKey: true });
  store.toggleVideoSelection("v1");
  store.setVideoSearch("a");
  store.setVideoStatusFilter("ready");
  view.update({
    activeView: "project-detail",
    viewMode: "list",
    sortOrder: "name",
    projectSearch: "launch",
    projectStatusFilter: "active",
    filtersOpen: true,
    transfersOpen: true,
    transfersTab: "downloads",
    accountMenuOpen: true,
    newProjectName: "Draft",
  });
  openPageDialog(view, { kind: "deleteProject", project });
  return { api, ...opened };
}

describe("every sign-out resets the view", () => {
  it.each([
    {
      name: "the user's Sign Out",
      signOut: (opened: Awaited<ReturnType<typeof busyView>>) => opened.session.signOut("user"),
    },
    {
      name: "a 401 to the workspace list",
      signOut: async ({ api, library, session }: Awaited<ReturnType<typeof busyView>>) => {
        api.answer("GET", "/api/workspaces", { status: 401, body: { error: "Unauthorized" } });
        await library.fetchWorkspaces();
        await until(session, (state) => state.sessionToken === "");
      },
    },
  ])("after $name: no dialog, no panel, no selection, no search", async ({ signOut }) => {
    const opened = await busyView();
    expect(opened.store.getSnapshot().selectedVideoIds).toEqual(["v1"]);
    await signOut(opened);

    expect(opened.view.getSnapshot()).toMatchObject({
      activeView: "projects",
      dialog: null,
      transfersOpen: false,
      accountMenuOpen: false,
      projectSearch: "",
      projectStatusFilter: "all",
      filtersOpen: false,
      newProjectName: "",
      // The user's layout choices stay.
      viewMode: "list",
      sortOrder: "name",
      transfersTab: "downloads",
    });
    expect(opened.store.getSnapshot()).toMatchObject({
      selectedVideoIds: [],
      folders: { selected: [] },
      videoSearch: "",
      videoStatusFilter: "all",
      pendingVideoDeletion: [],
      downloadableCount: 0,
    });
  });
});
