import type { FolderNode, Video } from "../../api/records";
import { createStore, type ReadableStore, type Store } from "../../lib/store";
import { showToast } from "../../lib/toast";
import type { LibraryStore } from "../../library/library-store";
import { openPageDialog, type SignOutSource, type ViewStore } from "../view-state";
import {
  clearFolders,
  endFolderDrag,
  extendFolderDrag,
  folderClick,
  noFolderSelection,
  startFolderDrag,
  type ClickKeys,
  type FolderSelection,
} from "./folder-selection";
import { watchDownloadableCount } from "./downloadable-count";
import { foldersFound, visibleFolderOrder } from "./folder-tree";
import { deletableVideoIds, videoFilterOf, type ProjectSelections } from "./project-derived";
import { filterVideos, narrowsList } from "./video-filter";

export interface ProjectViewState {
  expandedFolderIds: ReadonlySet<string>;
  folders: FolderSelection;
  // In the order the videos were chosen; may hold ids the list no longer shows.
  selectedVideoIds: readonly string[];
  videoSearch: string;
  videoStatusFilter: string;
  sidebarWidth: number;
  downloadableCount: number;
  // What the open Delete Videos dialog named, so that the confirm deletes
  // exactly that.
  pendingVideoDeletion: readonly string[];
}

export type ProjectLibrary = Pick<
  LibraryStore,
  "subscribe" | "getSnapshot" | "openFolder" | "listProjectVideoIds" | "deleteVideos" | "deleteFolders" | "folderVideos"
>;

export interface ProjectViewDeps {
  library: ProjectLibrary;
  view: ViewStore;
  session: ReadableStore<{ sessionToken: string; apiUrl: string }> & SignOutSource;
  isDownloadable: (video: Video) => boolean;
  toast?: (toast: { type: string; message: string }) => unknown;
}

// The most ids one whole-project listing answers.
const projectListLimit = 1000;

const sidebarLimits = { min: 160, max: 600, start: 240 } as const;

const clampSidebarWidth = (width: number): number =>
  Math.round(Math.min(sidebarLimits.max, Math.max(sidebarLimits.min, width)));

const initialState: ProjectViewState = {
  expandedFolderIds: new Set(),
  folders: noFolderSelection,
  selectedVideoIds: [],
  videoSearch: "",
  videoStatusFilter: "all",
  sidebarWidth: sidebarLimits.start,
  downloadableCount: 0,
  pendingVideoDeletion: [],
};

// What a newly opened project starts with; the search, filter and sidebar
// width stay as the user left them.
const freshProject = {
  expandedFolderIds: initialState.expandedFolderIds,
  folders: noFolderSelection,
  selectedVideoIds: [],
  pendingVideoDeletion: [],
} satisfies Partial<ProjectViewState>;

export const selectionsOf = (state: ProjectViewState): ProjectSelections => ({
  videoSearch: state.videoSearch,
  videoStatusFilter: state.videoStatusFilter,
  selectedVideoIds: state.selectedVideoIds,
  selectedFolderIds: state.folders.selected,
});

export function createProjectViewStore({ library, view, session, isDownloadable, toast = showToast }: ProjectViewDeps) {
  const store = createStore<ProjectViewState>(initialState);
  const state = store.getSnapshot;
  const setFolders = (step: (selection: FolderSelection) => FolderSelection) => {
    store.update((current) => ({ folders: step(current.folders) }));
  };
  const visibleOrder = () => visibleFolderOrder(library.getSnapshot().folderTree, state().expandedFolderIds);
  const filter = () => videoFilterOf(selectionsOf(state()), view.getSnapshot().sortOrder);
  const filteredVideos = () => filterVideos(library.getSnapshot().videoList, filter());

  function openFolder(folderId: string | null) {
    store.update({ folders: clearFolders(state().folders), selectedVideoIds: [] });
    void library.openFolder(folderId);
  }

  function handleFolderClick(id: string, keys: ClickKeys) {
    const { selection, open } = folderClick(state().folders, id, keys, visibleOrder());
    store.update({ folders: selection, ...(open !== undefined && { selectedVideoIds: [] }) });
    if (open !== undefined) void library.openFolder(open);
  }

  function toggleFolderExpanded(id: string) {
    const expanded = new Set(state().expandedFolderIds);
    if (!expanded.delete(id)) expanded.add(id);
    store.update({ expandedFolderIds: expanded });
  }

  function toggleVideoSelection(id: string) {
    const selected = state().selectedVideoIds;
    store.update({
      selectedVideoIds: selected.includes(id) ? selected.filter((other) => other !== id) : [...selected, id],
    });
  }

  // The platform lists at most 1000 ids at once; when the project holds
  // more, the user is told how many were taken rather than left to believe
  // that all were.
  function reportPartialSelection(taken: number) {
    const total = library.getSnapshot().projectStats?.count;
    if (total !== undefined && taken < total) {
      toast({ type: "warning", message: `Selected the first ${taken} of ${total} videos` });
    } else if (total === undefined && taken >= projectListLimit) {
      toast({ type: "warning", message: `Selected the first ${taken} videos` });
    }
  }

  async function selectAllVideos() {
    const ids = filteredVideos().map((video) => video.id);
    const selected = new Set(state().selectedVideoIds);
    if (ids.length > 0 && ids.every((id) => selected.has(id))) {
      store.update({ selectedVideoIds: [] });
      return;
    }
    store.update({ selectedVideoIds: ids });
    const { currentProject, currentFolderId, hasMore } = library.getSnapshot();
    // The whole-project list knows nothing of the search or status filter, so
    // it would select videos the user cannot see.
    if (!hasMore || !currentProject || currentFolderId !== null || narrowsList(filter())) return;
    const chosen = state().selectedVideoIds;
    const all = await library.listProjectVideoIds(currentProject.id);
    const now = library.getSnapshot();
    const unchanged =
      state().selectedVideoIds === chosen &&
      now.currentProject?.id === currentProject.id &&
      now.currentFolderId === null;
    if (all === null || !unchanged) return;
    store.update({ selectedVideoIds: all });
    reportPartialSelection(all.length);
  }

  function askDeleteSelectedVideos() {
    const ids = deletableVideoIds(library.getSnapshot(), filter(), state().selectedVideoIds);
    if (ids.length === 0) return;
    store.update({ pendingVideoDeletion: ids });
    openPageDialog(view, { kind: "deleteVideos", count: ids.length });
  }

  // The videos that were refused stay selected, so the user sees which they
  // are and can try again; a run cut off by the network leaves the selection
  // as it was.
  async function deleteSelectedVideos() {
    const ids = state().pendingVideoDeletion;
    store.update({ pendingVideoDeletion: [] });
    if (ids.length === 0 || !library.getSnapshot().currentProject) return;
    const { failed, interrupted } = await library.deleteVideos(ids);
    if (!interrupted) store.update({ selectedVideoIds: failed });
  }

  function askDeleteSelectedFolders() {
    const folders = foldersFound(library.getSnapshot().folderTree, state().folders.selected);
    if (folders.length > 0) openPageDialog(view, { kind: "deleteFolders", folders });
  }

  // An open folder that went with the deletion (itself or an ancestor) gives
  // way to the project root, so its videos do not stay on screen.
  async function deleteSelectedFolders(folders: readonly FolderNode[]) {
    if (folders.length === 0 || !library.getSnapshot().currentProject) return;
    const { failed } = await library.deleteFolders(folders.map((folder) => folder.id));
    setFolders(clearFolders);
    const openId = library.getSnapshot().currentFolderId;
    const gone = folders.filter((folder) => !failed.includes(folder.id));
    if (openId !== null && gone.some((folder) => holdsFolder(folder, openId))) openFolder(null);
  }

  // The planner runs with the ids; the selection is let go once it has
  // queued them, unless the user has chosen others meanwhile.
  async function downloadSelectedFolders(plan: (ids: readonly string[]) => unknown) {
    const chosen = state().folders.selected;
    await plan(chosen);
    if (state().folders.selected === chosen) setFolders(clearFolders);
  }

  watchDownloadableCount({ store, library, session, isDownloadable });
  followProject(store, library);
  // The next session starts with no selection and no search of this one;
  // the sidebar keeps its width for the page's life.
  session.onSignOut(() => {
    store.update(({ sidebarWidth }) => ({ ...initialState, sidebarWidth }));
  });

  return {
    subscribe: store.subscribe,
    getSnapshot: store.getSnapshot,
    setVideoSearch: (videoSearch: string) => {
      store.update({ videoSearch });
    },
    setVideoStatusFilter: (videoStatusFilter: string) => {
      store.update({ videoStatusFilter });
    },
    setSidebarWidth: (width: number) => {
      store.update({ sidebarWidth: clampSidebarWidth(width) });
    },
    openFolder,
    toggleFolderExpanded,
    handleFolderClick,
    startFolderDrag: (id: string) => {
      setFolders((selection) => startFolderDrag(selection, id));
    },
    extendFolderDrag: (id: string) => {
      setFolders((selection) => extendFolderDrag(selection, id, visibleOrder()));
    },
    endFolderDrag: () => {
      setFolders(endFolderDrag);
    },
    clearFolderSelection: () => {
      setFolders(clearFolders);
    },
    toggleVideoSelection,
    selectAllVideos,
    clearVideoSelection: () => {
      store.update({ selectedVideoIds: [] });
    },
    askDeleteSelectedVideos,
    deleteSelectedVideos,
    askDeleteSelectedFolders,
    deleteSelectedFolders,
    downloadSelectedFolders,
  };
}

export type ProjectViewStore = ReturnType<typeof createProjectViewStore>;

// Another project empties the tree state and both selections.
function followProject(store: Store<ProjectViewState>, library: ProjectLibrary) {
  let projectId = library.getSnapshot().currentProject?.id;
  library.subscribe(() => {
    const next = library.getSnapshot().currentProject?.id;
    if (next === projectId) return;
    projectId = next;
    store.update(freshProject);
  });
}

function holdsFolder(folder: FolderNode, id: string): boolean {
  return folder.id === id || (folder.children ?? []).some((child) => holdsFolder(child, id));
}
