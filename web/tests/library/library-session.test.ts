import { beforeEach, describe, expect, it, vi } from "vitest";
import { FetchDouble } from "./support/fetch-double";
import { envelope, libraryOver, project, token, videos } from "./support/library-fixture";
import { until } from "./support/until";

let api: FetchDouble;

const workspaces = [
  { id: "w1", name: "One" },
  { id: "w2", name: "Two" },
];
const projectsOf = (workspaceId: string) => [{ id: `p-${workspaceId}`, name: workspaceId, workspaceId }];

beforeEach(() => {
  api = new FetchDouble()
    .answer("GET", "/api/user/profile", envelope({ id: "u1", displayName: "Dana", email: "d@x.test" }))
    .answer("GET", "/api/workspaces", envelope(workspaces))
    .answer("GET", "/api/projects", (request) => envelope(projectsOf(request.query.get("workspaceId") ?? "")));
});

const projectRequests = () => api.sent("GET", "/api/projects").map((request) => request.query.get("workspaceId"));

describe("signing in", () => {
  it("sends nothing without a token and starts from the stored workspace", () => {
    const { library } = libraryOver(api, { pellux_workspace_id: "w2" });
    expect(library.getSnapshot().workspaceId).toBe("w2");
    expect(api.requests).toEqual([]);
  });

  it("loads the user and the workspaces, then the chosen workspace's projects, all with the token", async () => {
    const { library, signIn, storage } = libraryOver(api, { pellux_workspace_id: "w2" });
    signIn(token);
    const state = await until(library, (s) => s.currentUser !== null && s.workspaceList.length > 0 && !s.projectsLoading);
    expect(state).toMatchObject({ workspaceId: "w2", projectList: projectsOf("w2") });
    expect(state.currentUser?.name).toBe("Dana");
    expect(projectRequests()).toEqual(["w2"]);
    expect(storage.getItem("pellux_workspace_id")).toBe("w2");
    expect(new Set(api.requests.map((request) => request.auth))).toEqual(new Set([`Bearer ${token}`]));
  });

  it("replaces a stored workspace the account no longer has by the first, stores it and lists its projects", async () => {
    const { library, signIn, storage } = libraryOver(api, { pellux_workspace_id: "gone" });
    signIn(token);
    const state = await until(library, (s) => s.workspaceId === "w1" && !s.projectsLoading);
    expect(state.projectList).toEqual(projectsOf("w1"));
    expect(projectRequests()).toEqual(["gone", "w1"]);
    expect(storage.getItem("pellux_workspace_id")).toBe("w1");
  });

  it("keeps an empty workspace list from changing the choice", async () => {
    api.answer("GET", "/api/workspaces", envelope([]));
    const { library, signIn } = libraryOver(api, { pellux_workspace_id: "w2" });
    signIn(token);
    await until(library, (s) => s.currentUser !== null && !s.projectsLoading);
    await library.fetchWorkspaces();
    expect(library.getSnapshot().workspaceId).toBe("w2");
    expect(projectRequests()).toEqual(["w2"]);
  });
});

describe("choosing a workspace", () => {
  it("stores it, closes the open project and lists its projects", async () => {
    const { library, signIn, storage } = libraryOver(api, { pellux_workspace_id: "w1" });
    signIn(token);
    await until(library, (s) => s.workspaceList.length > 0 && !s.projectsLoading);
    await library.openProject(project);
    library.selectWorkspace("w2");
    expect(storage.getItem("pellux_workspace_id")).toBe("w2");
    const state = await until(library, (s) => !s.projectsLoading);
    expect(state).toMatchObject({ workspaceId: "w2", currentProject: null, projectList: projectsOf("w2") });
  });

  it("waits for a token before storing or listing anything", () => {
    const { library, storage } = libraryOver(api);
    library.selectWorkspace("w2");
    expect(storage.getItem("pellux_workspace_id")).toBeNull();
    expect(api.requests).toEqual([]);
  });
});

describe("signing out", () => {
  async function signedInWithProjectOpen() {
    api
      .answer("GET", "/api/projects/p1/folders", envelope([{ id: "f1", name: "Raw" }]))
      .answer("GET", "/api/videos/infinite", envelope(videos("v1"), { nextCursor: "c1", hasMore: true }))
      .answer("GET", "/api/videos/stats", envelope({ count: 1 }));
    const signedIn = libraryOver(api, { pellux_workspace_id: "w1" });
    signedIn.signIn(token);
    await until(signedIn.library, (s) => s.currentUser !== null && s.workspaceList.length > 0 && !s.projectsLoading);
    await signedIn.library.openProject(project);
    return signedIn;
  }

  const signedOut = {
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
    const { library, session, storage } = await signedInWithProjectOpen();
    await session.signOut("user");
    expect(library.getSnapshot()).toMatchObject(signedOut);
    expect(storage.getItem("pellux_workspace_id")).toBeNull();
  });

  it("follows a 401 answer to the workspace list, and signing in again picks the first workspace", async () => {
    const { library, signOuts, signIn, session } = await signedInWithProjectOpen();
    api.answer("GET", "/api/workspaces", { status: 401, body: { success: false, error: "Unauthorized" } });
    await library.fetchWorkspaces();
    expect(signOuts).toEqual(["unauthorized"]);
    expect(session.getSnapshot().sessionToken).toBe("");
    expect(library.getSnapshot()).toMatchObject(signedOut);
    api.answer("GET", "/api/workspaces", envelope(workspaces));
    signIn(token);
    expect((await until(library, (s) => s.workspaceId !== "" && !s.projectsLoading)).workspaceId).toBe("w1");
  });

  it.each(["/api/user/profile", "/api/projects"])("treats a 401 to %s like any other failure", async (path) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    api.answer("GET", path, { status: 401, body: { success: false, error: "Unauthorized" } });
    const { library, signIn, signOuts } = libraryOver(api, { pellux_workspace_id: "w1" });
    signIn(token);
    await until(library, (s) => s.currentUser !== null && s.workspaceList.length > 0 && !s.projectsLoading);
    expect(signOuts).toEqual([]);
  });
});
