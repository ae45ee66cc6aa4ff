import type { ApiClient } from "../api/client";
import { pathSegment } from "../api/client";
import { lenientJson, textField, type JsonAnswer } from "../api/http-json";
import type { Project, Video } from "../api/records";
import type { Store } from "../lib/store";
import type { LibraryLists } from "./library-lists";
import type { LibraryState } from "./library-state";

interface ChangeTexts {
  // Followed by the status when the answer names no reason.
  refused: string;
  unreachable: string;
}

const texts = {
  createProject: { refused: "Failed to create project", unreachable: "Network error creating project" },
  createFolder: { refused: "Failed to create folder", unreachable: "Network error creating folder" },
  renameProject: { refused: "Failed to rename project", unreachable: "Network error renaming project" },
  deleteProject: { refused: "Failed to delete project", unreachable: "Network error deleting project" },
  renameVideo: { refused: "Failed to rename video", unreachable: "Network error renaming video" },
  deleteVideo: { refused: "Failed to delete video", unreachable: "Network error deleting video" },
} satisfies Record<string, ChangeTexts>;

// The reason the platform gave for refusing, else the fixed text and status.
export function refusalText(answer: JsonAnswer, refused: string): string {
  const body = lenientJson(answer);
  return textField(body, "message") ?? textField(body, "error") ?? `${refused} (${answer.status})`;
}

export interface LibraryChangesDeps {
  store: Store<LibraryState>;
  api: ApiClient;
  notifyError: (message: string) => void;
  lists: Pick<LibraryLists, "fetchProjects" | "fetchFolders" | "reloadOpenVideos" | "openProject">;
}

// Each change answers true when the platform accepted it (the dialog may
// close), false when its inputs were missing or it failed (the failure has
// been shown as an error toast).
export interface LibraryChanges {
  createProject: (name: string) => Promise<boolean>;
  createFolder: (name: string) => Promise<boolean>;
  renameProject: (project: Project, name: string) => Promise<boolean>;
  deleteProject: (project: Project) => Promise<boolean>;
  renameVideo: (video: Video, name: string) => Promise<boolean>;
  deleteVideo: (video: Video) => Promise<boolean>;
}

export function createLibraryChanges({ store, api, notifyError, lists }: LibraryChangesDeps): LibraryChanges {
  const state = store.getSnapshot;

  async function send(changeTexts: ChangeTexts, method: string, path: string, body?: unknown): Promise<boolean> {
    let answer: JsonAnswer;
    try {
      answer = await api.request(method, path, body === undefined ? {} : { body });
    } catch {
      notifyError(changeTexts.unreachable);
      return false;
    }
    if (!answer.ok) notifyError(refusalText(answer, changeTexts.refused));
    return answer.ok;
  }

  async function createProject(name: string) {
    const trimmed = name.trim();
    const { workspaceId } = state();
    if (trimmed === "" || workspaceId === "") return false;
    store.update({ creatingProject: true });
    const done = await send(texts.createProject, "POST", "/api/projects", { name: trimmed, workspaceId });
    store.update({ creatingProject: false });
    if (done) void lists.fetchProjects(workspaceId);
    return done;
  }

  async function createFolder(name: string) {
    const trimmed = name.trim();
    const { currentProject, currentFolderId } = state();
    if (trimmed === "" || !currentProject) return false;
    store.update({ creatingFolder: true });
    const path = `/api/projects/${pathSegment(currentProject.id)}/folders`;
    const done = await send(texts.createFolder, "POST", path, { name: trimmed, parentId: currentFolderId });
    store.update({ creatingFolder: false });
    if (done) void lists.fetchFolders(currentProject.id);
    return done;
  }

  async function renameProject(project: Project, name: string) {
    const trimmed = name.trim();
    if (trimmed === "") return false;
    const done = await send(texts.renameProject, "PATCH", `/api/projects/${pathSegment(project.id)}`, {
      name: trimmed,
    });
    if (!done) return false;
    void lists.fetchProjects(project.workspaceId);
    const open = state().currentProject;
    if (open?.id === project.id) store.update({ currentProject: { ...open, name: trimmed } });
    return true;
  }

  async function deleteProject(project: Project) {
    const done = await send(texts.deleteProject, "DELETE", `/api/projects/${pathSegment(project.id)}`);
    if (!done) return false;
    void lists.fetchProjects(project.workspaceId);
    if (state().currentProject?.id === project.id) void lists.openProject(null);
    return true;
  }

  async function renameVideo(video: Video, name: string) {
    const trimmed = name.trim();
    if (trimmed === "" || !state().currentProject) return false;
    const done = await send(texts.renameVideo, "PATCH", `/api/videos/${pathSegment(video.id)}`, { filename: trimmed });
    if (done) lists.reloadOpenVideos();
    return done;
  }

  async function deleteVideo(video: Video) {
    if (!state().currentProject) return false;
    const done = await send(texts.deleteVideo, "DELETE", `/api/videos/${pathSegment(video.id)}`);
    if (done) lists.reloadOpenVideos();
    return done;
  }

  return { createProject, createFolder, renameProject, deleteProject, renameVideo, deleteVideo };
}
