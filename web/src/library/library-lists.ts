import type { ApiClient } from "../api/client";
import { pathSegment, withQuery } from "../api/client";
import { strictJson, textField, type JsonAnswer } from "../api/http-json";
import { errorText } from "../lib/failure-text";
import type { Project, UserProfile } from "../api/records";
import type { Store } from "../lib/store";
import {
  currentUserOf,
  fallbackUser,
  folderTreeOf,
  projectStatsOf,
  projectsOf,
  videoPageOf,
  videosOf,
  workspacesOf,
} from "./envelopes";
import { closedProject, initialLibraryState, type LibraryState } from "./library-state";
import { createPageRetry } from "./page-retry";
import { requestGenerations } from "./request-generations";
import { storageKeys } from "../lib/storage-keys";
import { chooseWorkspaceId } from "./workspace-choice";

export interface LibraryListsDeps {
  store: Store<LibraryState>;
  api: ApiClient;
  storage: Pick<Storage, "getItem">;
  signOutUnauthorized: () => Promise<void>;
}

// The lists accept requests only for what is on screen: the current
// workspace, the open project, the open folder. A request for a view the user
// has left would only put that view's answer in front of another one.
export interface LibraryLists {
  fetchUser: () => Promise<void>;
  fetchWorkspaces: () => Promise<void>;
  selectWorkspace: (workspaceId: string) => void;
  fetchProjects: (workspaceId: string) => Promise<void>;
  openProject: (project: Project | null) => Promise<void>;
  openFolder: (folderId: string | null) => Promise<void>;
  fetchFolders: (projectId: string) => Promise<void>;
  fetchVideos: (projectId: string, folderId: string | null) => Promise<void>;
  loadMoreVideos: () => Promise<void>;
  // The videos of the open project and folder again, after a change to them.
  reloadOpenVideos: () => void;
  // Sign-out: nothing listed, nothing chosen, every answer under way dropped.
  forgetAll: () => void;
}

const pageSize = "100";
const readFailed = Symbol("read failed");

interface ListRead {
  body: unknown;
  failure: string | null;
}

// What the platform said when it refused, else its status.
const refusalReason = (answer: JsonAnswer, body: unknown): string =>
  textField(body, "message") ?? textField(body, "error") ?? `The platform answered ${answer.status}`;

export function createLibraryLists({ store, api, storage, signOutUnauthorized }: LibraryListsDeps): LibraryLists {
  const state = store.getSnapshot;
  const userRequests = requestGenerations();
  const workspaceRequests = requestGenerations();
  const projectRequests = requestGenerations();
  const folderRequests = requestGenerations();
  const videoRequests = requestGenerations();
  const nextPageRetry = createPageRetry();

  // A list read: its body, and why it failed when no answer came, the body
  // is not JSON (both logged with the list's text) or the platform refused.
  async function readList(path: string, failureText: string): Promise<ListRead> {
    try {
      const answer = await api.request("GET", path);
      const body = strictJson(answer);
      return { body, failure: answer.ok ? null : refusalReason(answer, body) };
    } catch (failure) {
      console.error(failureText, failure);
      return { body: readFailed, failure: errorText(failure) || failureText };
    }
  }

  // The body of a list read, or readFailed when no answer came or the body is
  // not JSON; the status is not judged.
  const readBody = async (path: string, failureText: string): Promise<unknown> =>
    (await readList(path, failureText)).body;

  async function readCurrentUser(): Promise<UserProfile> {
    try {
      const answer = await api.request("GET", "/api/user/profile");
      const user = answer.ok ? currentUserOf(strictJson(answer)) : undefined;
      if (user) return user;
      console.warn("User profile fetch failed with status:", answer.status);
    } catch (failure) {
      console.error("Failed to fetch user:", failure);
    }
    return fallbackUser;
  }

  async function fetchUser() {
    const isCurrent = userRequests.begin();
    const user = await readCurrentUser();
    if (isCurrent()) store.update({ currentUser: user });
  }

  async function fetchWorkspaces() {
    const isCurrent = workspaceRequests.begin();
    let body: unknown;
    try {
      const answer = await api.request("GET", "/api/workspaces");
      if (answer.status === 401) {
        if (isCurrent()) await signOutUnauthorized();
        return;
      }
      body = strictJson(answer);
    } catch (failure) {
      console.error("Failed to fetch workspaces", failure);
      return;
    }
    const list = workspacesOf(body);
    if (!isCurrent() || list === undefined) return;
    const workspaceId = chooseWorkspaceId(list, storage.getItem(storageKeys.workspaceId), state().workspaceId);
    store.update({ workspaceList: list, workspaceId });
  }

  function selectWorkspace(workspaceId: string) {
    void openProject(null);
    store.update({ workspaceId });
  }

  async function fetchProjects(workspaceId: string) {
    if (workspaceId === "" || workspaceId !== state().workspaceId) return;
    const isCurrent = projectRequests.begin();
    store.update({ projectsLoading: true, projectList: [], projectsFailure: null });
    const read = await readList(withQuery("/api/projects", { workspaceId }), "Failed to fetch projects");
    if (!isCurrent()) return;
    const projects = projectsOf(read.body, workspaceId);
    store.update({
      ...(projects ? { projectList: projects } : { projectsFailure: read.failure }),
      projectsLoading: false,
    });
  }

  async function openProject(project: Project | null) {
    folderRequests.dropAll();
    videoRequests.dropAll();
    store.update({ ...closedProject, currentProject: project });
    if (project) await Promise.all([fetchFolders(project.id), fetchVideos(project.id, null)]);
  }

  async function openFolder(folderId: string | null) {
    const project = state().currentProject;
    if (!project) return;
    store.update({ currentFolderId: folderId });
    await fetchVideos(project.id, folderId);
  }

  async function fetchFolders(projectId: string) {
    if (state().currentProject?.id !== projectId) return;
    const isCurrent = folderRequests.begin();
    store.update({ foldersLoading: true, foldersFailure: null });
    const read = await readList(`/api/projects/${pathSegment(projectId)}/folders`, "Failed to fetch folders");
    if (!isCurrent()) return;
    // Without a tree the project shows none, and says why when the read failed.
    const tree = folderTreeOf(read.body);
    store.update({ folderTree: tree ?? [], foldersFailure: tree ? null : read.failure, foldersLoading: false });
  }

  const showsView = (projectId: string, folderId: string | null) =>
    state().currentProject?.id === projectId && state().currentFolderId === folderId;

  async function fetchVideos(projectId: string, folderId: string | null) {
    if (!showsView(projectId, folderId)) return;
    const isCurrent = videoRequests.begin();
    store.update({
      videosLoading: true,
      videosFailure: null,
      moreVideosLoading: false,
      nextCursor: null,
      hasMore: false,
    });
    await (folderId === null
      ? fetchRootVideos(projectId, isCurrent)
      : fetchFolderVideos(projectId, folderId, isCurrent));
    if (isCurrent()) store.update({ videosLoading: false });
  }

  async function fetchFolderVideos(projectId: string, folderId: string, isCurrent: () => boolean) {
    const read = await readList(withQuery("/api/videos", { projectId, folderId }), "Failed to fetch videos");
    const videos = videosOf(read.body);
    if (isCurrent()) store.update(videos ? { videoList: videos } : { videosFailure: read.failure });
  }

  async function fetchRootVideos(projectId: string, isCurrent: () => boolean) {
    const read = await readList(
      withQuery("/api/videos/infinite", { projectId, limit: pageSize }),
      "Failed to fetch videos",
    );
    if (!isCurrent()) return;
    const page = videoPageOf(read.body);
    if (!page) {
      store.update({ videosFailure: read.failure });
      if (read.body === readFailed) return;
    } else store.update({ videoList: page.videos, nextCursor: page.nextCursor, hasMore: page.hasMore });
    await fetchProjectStats(projectId, isCurrent);
  }

  // The totals are a summary beside the list: when they fail, the list stands
  // without them and nothing is said.
  async function fetchProjectStats(projectId: string, isCurrent: () => boolean) {
    try {
      const stats = projectStatsOf(strictJson(await api.request("GET", withQuery("/api/videos/stats", { projectId }))));
      if (isCurrent() && stats) store.update({ projectStats: stats });
    } catch {
      // Ignored on purpose.
    }
  }

  async function loadMoreVideos() {
    const { currentProject, currentFolderId, nextCursor, hasMore, moreVideosLoading } = state();
    if (!currentProject || currentFolderId !== null || nextCursor === null || !hasMore || moreVideosLoading) return;
    if (nextPageRetry.pausing()) return;
    const unchanged = videoRequests.unchangedSince();
    store.update({ moreVideosLoading: true });
    const path = withQuery("/api/videos/infinite", {
      projectId: currentProject.id,
      limit: pageSize,
      cursor: nextCursor,
    });
    const page = videoPageOf(await readBody(path, "Failed to load more videos"));
    if (!unchanged()) return;
    if (page) nextPageRetry.succeeded();
    else nextPageRetry.failed(unchanged, () => void loadMoreVideos());
    // The same cursor back with nothing would be asked for forever.
    const stalled = page !== undefined && page.videos.length === 0 && page.nextCursor === nextCursor;
    store.update((current) => ({
      ...(page && {
        videoList: [...current.videoList, ...page.videos],
        nextCursor: page.nextCursor,
        hasMore: page.hasMore && !stalled,
      }),
      moreVideosLoading: false,
    }));
  }

  function reloadOpenVideos() {
    const { currentProject, currentFolderId } = state();
    if (currentProject) void fetchVideos(currentProject.id, currentFolderId);
  }

  function forgetAll() {
    for (const requests of [userRequests, workspaceRequests, projectRequests, folderRequests, videoRequests]) {
      requests.dropAll();
    }
    store.update(initialLibraryState(""));
  }

  return {
    fetchUser,
    fetchWorkspaces,
    selectWorkspace,
    fetchProjects,
    openProject,
    openFolder,
    fetchFolders,
    fetchVideos,
    loadMoreVideos,
    reloadOpenVideos,
    forgetAll,
  };
}
