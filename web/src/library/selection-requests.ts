import type { ApiClient } from "../api/client";
import { pathSegment, withQuery } from "../api/client";
import { strictJson } from "../api/http-json";
import type { FolderNode, Video } from "../api/records";
import type { Store } from "../lib/store";
import { videosOf } from "./envelopes";
import type { LibraryLists } from "./library-lists";
import type { LibraryState } from "./library-state";

export interface DeleteOutcome {
  // The ids that are still on the platform.
  failed: string[];
  // The run ended at a request that got no answer; nothing was reloaded.
  interrupted?: true;
}

// The requests behind the project view's selections: select all, delete the
// selected videos or folders, count what a folder holds.
export interface SelectionRequests {
  // Every video id of the project (up to 1,000), or null when the platform
  // gave no list.
  listProjectVideoIds: (projectId: string) => Promise<string[] | null>;
  deleteVideos: (ids: readonly string[]) => Promise<DeleteOutcome>;
  deleteFolders: (ids: readonly string[]) => Promise<DeleteOutcome>;
  // The videos directly in a folder; rejects when no answer came or the
  // signal ended the request.
  folderVideos: (folderId: string, signal?: AbortSignal) => Promise<Video[]>;
}

export interface SelectionRequestsDeps {
  store: Store<LibraryState>;
  api: ApiClient;
  notifyError: (message: string) => void;
  lists: Pick<LibraryLists, "fetchFolders" | "reloadOpenVideos">;
}

function folderNameIn(tree: readonly FolderNode[], id: string): string | undefined {
  for (const folder of tree) {
    if (folder.id === id) return folder.name;
    const name = folderNameIn(folder.children ?? [], id);
    if (name !== undefined) return name;
  }
  return undefined;
}

export function createSelectionRequests({ store, api, notifyError, lists }: SelectionRequestsDeps): SelectionRequests {
  const deleted = async (path: string) => (await api.request("DELETE", path)).ok;

  async function listProjectVideoIds(projectId: string) {
    try {
      const answer = await api.request("GET", withQuery("/api/videos", { projectId, limit: "1000" }));
      return videosOf(strictJson(answer))?.map((video) => video.id) ?? null;
    } catch {
      return null;
    }
  }

  // One after another. A refusal leaves that video and goes on; a request
  // without an answer ends the run, since the rest would not get through
  // either: they count as not deleted, and the list is left as it is rather
  // than read again from a platform that cannot be reached.
  async function deleteVideos(ids: readonly string[]): Promise<DeleteOutcome> {
    if (ids.length === 0) return { failed: [] };
    const failed: string[] = [];
    for (const [index, id] of ids.entries()) {
      try {
        if (!(await deleted(`/api/videos/${pathSegment(id)}`))) failed.push(id);
      } catch {
        notifyError("Failed to delete some videos");
        return { failed: [...failed, ...ids.slice(index)], interrupted: true };
      }
    }
    lists.reloadOpenVideos();
    if (failed.length > 0) notifyError("Failed to delete some videos");
    return { failed };
  }

  async function deleteFolders(ids: readonly string[]) {
    if (ids.length === 0) return { failed: [] };
    const failed: string[] = [];
    for (const id of ids) {
      const done = await deleted(`/api/folders/${pathSegment(id)}`).catch(() => false);
      if (!done) failed.push(id);
    }
    const { currentProject, folderTree } = store.getSnapshot();
    if (currentProject) void lists.fetchFolders(currentProject.id);
    lists.reloadOpenVideos();
    if (failed.length > 0) {
      notifyError(`Failed to delete: ${failed.map((id) => folderNameIn(folderTree, id) ?? id).join(", ")}`);
    }
    return { failed };
  }

  async function folderVideos(folderId: string, signal?: AbortSignal) {
    const answer = await api.request("GET", `/api/folders/${pathSegment(folderId)}/videos`, { signal });
    return videosOf(strictJson(answer)) ?? [];
  }

  return { listProjectVideoIds, deleteVideos, deleteFolders, folderVideos };
}
