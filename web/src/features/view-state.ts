import type { FolderNode, Project, Video } from "../api/records";
import { createStore, type Store } from "../lib/store";
import { displayNameOf } from "../ui/video-card-state";

// What the screens remember while the page runs and never store: the screen,
// the layout and filters, the transfers dialog and which dialog is open.
export type ActiveView = "projects" | "project-detail";
export type ViewMode = "grid" | "list";
export type SortOrder = "newest" | "oldest" | "name";
export type TransfersTab = "uploads" | "downloads";

export type DialogTarget =
  | { kind: "newProject" }
  | { kind: "newFolder" }
  | { kind: "renameProject"; project: Project }
  | { kind: "deleteProject"; project: Project }
  | { kind: "renameVideo"; video: Video }
  | { kind: "deleteVideo"; video: Video }
  | { kind: "deleteFolders"; folders: FolderNode[] }
  | { kind: "deleteVideos"; count: number };

export interface ViewState {
  activeView: ActiveView;
  viewMode: ViewMode;
  projectSearch: string;
  projectStatusFilter: string;
  sortOrder: SortOrder;
  filtersOpen: boolean;
  transfersOpen: boolean;
  transfersTab: TransfersTab;
  accountMenuOpen: boolean;
  dialog: DialogTarget | null;
  // The create dialogs keep their text across a Cancel; it is cleared only
  // after a success. The rename dialogs are filled afresh at each opening.
  newProjectName: string;
  newFolderName: string;
  renameText: string;
}

export const initialViewState: ViewState = {
  activeView: "projects",
  viewMode: "grid",
  projectSearch: "",
  projectStatusFilter: "all",
  sortOrder: "newest",
  filtersOpen: false,
  transfersOpen: false,
  transfersTab: "uploads",
  accountMenuOpen: false,
  dialog: null,
  newProjectName: "",
  newFolderName: "",
  renameText: "",
};

export type ViewStore = Store<ViewState>;

export function createViewStore(): ViewStore {
  return createStore<ViewState>(initialViewState);
}

export function openDialog(view: ViewStore, dialog: DialogTarget): void {
  const renameText =
    dialog.kind === "renameProject"
      ? dialog.project.name
      : dialog.kind === "renameVideo"
        ? displayNameOf(dialog.video)
        : view.getSnapshot().renameText;
  view.update({ dialog, renameText });
}

export function closeDialog(view: ViewStore): void {
  view.update({ dialog: null });
}
