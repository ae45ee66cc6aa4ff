import type { FolderNode, Video } from "../../api/records";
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

// How many videos the selected folders and everything beneath them hold that
// can be downloaded. Recounted whenever the selection, the project, the tree
// or the session change; a count that finishes after a newer one has begun
// is dropped, so the number shown is always the current selection's.
export function watchDownloadableCount({ store, library, session, isDownloadable }: CountDeps) {
  let run = 0;
  let seen: unknown[] = [];

  async function countFolder(id: string, node: FolderNode | undefined): Promise<number> {
    const [videos, beneath] = await Promise.all([
      library.folderVideos(id),
      Promise.all((node?.children ?? []).map((child) => countFolder(child.id, child))),
    ]);
    return videos.filter(isDownloadable).length + beneath.reduce((sum, n) => sum + n, 0);
  }

  async function recount(thisRun: number, ids: readonly string[], tree: readonly FolderNode[]) {
    try {
      let total = 0;
      for (const id of ids) total += await countFolder(id, findFolder(tree, id));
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
    store.update({ downloadableCount: 0 });
    if (ids.length > 0 && currentProject && sessionToken !== "") void recount(thisRun, ids, folderTree);
  }

  store.subscribe(follow);
  library.subscribe(follow);
  session.subscribe(follow);
}
