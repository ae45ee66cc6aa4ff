import type { FolderNode, Video } from "../../api/records";
import { concurrencyLimit } from "../../lib/concurrency-limit";
import type { ReadableStore, Store } from "../../lib/store";
import type { LibraryStore } from "../../library/library-store";
import type { FolderSelection } from "./folder-selection";
import { findFolder } from "./folder-tree";

export interface CountDeps {
  store: Store<{ folders: FolderSelection; downloadableCount: number }>;
  library: Pick<LibraryStore, "subscribe" | "getSnapshot" | "folderVideos">;
  session: ReadableStore<{ sessionToken: string; apiUrl: string }>;
  isDownloadable: (video: Video) => boolean;
}

// A Shift range or a drag over many folders changes the selection at every
// step; counting at each would send a listing per folder per step.
export const countRestMs = 250;
// Listings of one count under way at once.
export const countRequestLimit = 4;

type FolderLister = (id: string) => Promise<Video[]>;

// How many videos the selected folders and everything beneath them hold that
// can be downloaded. Recounted once the selection, the project, the tree or
// the session have stopped changing; a newer count ends the listings of the
// one before, so the number shown is always the current selection's.
export function watchDownloadableCount({ store, library, session, isDownloadable }: CountDeps) {
  let run = 0;
  let seen: unknown[] = [];
  let rest: ReturnType<typeof setTimeout> | null = null;
  let listings: AbortController | null = null;

  async function countFolder(id: string, node: FolderNode | undefined, list: FolderLister): Promise<number> {
    const [videos, beneath] = await Promise.all([
      list(id),
      Promise.all((node?.children ?? []).map((child) => countFolder(child.id, child, list))),
    ]);
    return videos.filter(isDownloadable).length + beneath.reduce((sum, n) => sum + n, 0);
  }

  async function recount(thisRun: number, ids: readonly string[], tree: readonly FolderNode[]) {
    const controller = new AbortController();
    listings = controller;
    const limit = concurrencyLimit(countRequestLimit);
    // A listing still waiting for its turn when the count went stale is not sent.
    const list: FolderLister = (id) =>
      limit(() => {
        controller.signal.throwIfAborted();
        return library.folderVideos(id, controller.signal);
      });
    try {
      let total = 0;
      for (const id of ids) total += await countFolder(id, findFolder(tree, id), list);
      if (thisRun === run) store.update({ downloadableCount: total });
    } catch (failure) {
      if (thisRun !== run) return;
      store.update({ downloadableCount: 0 });
      console.error("Failed to calculate downloadable count:", failure);
    }
  }

  function follow() {
    const { currentProject, folderTree } = library.getSnapshot();
    const { sessionToken, apiUrl } = session.getSnapshot();
    const ids = store.getSnapshot().folders.selected;
    const inputs = [ids, currentProject?.id, folderTree, sessionToken, apiUrl];
    if (inputs.every((input, index) => Object.is(input, seen[index]))) return;
    seen = inputs;
    const thisRun = ++run;
    if (rest !== null) clearTimeout(rest);
    rest = null;
    listings?.abort();
    listings = null;
    store.update({ downloadableCount: 0 });
    if (ids.length === 0 || !currentProject || sessionToken === "") return;
    rest = setTimeout(() => {
      rest = null;
      void recount(thisRun, ids, folderTree);
    }, countRestMs);
  }

  store.subscribe(follow);
  library.subscribe(follow);
  session.subscribe(follow);
}
