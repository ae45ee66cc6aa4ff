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

// Whatever ends the session, the user's own Sign Out or a refused
// credential, tells this before the token goes.
export interface SignOutSource {
  onSignOut: (handler: () => void) => unknown;
}

// A sign-out leaves nothing of the old session on screen: an open dialog
// would come back after the next sign-in with its old target. The layout
// and the transfers dialog's tab are the user's choices and stay.
function forgetSession(view: ViewStore): void {
  view.update(({ viewMode, sortOrder, transfersTab }) => ({ ...initialViewState, viewMode, sortOrder, transfersTab }));
}

export function createViewStore(session?: SignOutSource): ViewStore {
  const view = createStore<ViewState>(initialViewState);
  session?.onSignOut(() => {
    forgetSession(view);
  });
  return view;
}

export function openPageDialog(view: ViewStore, dialog: DialogTarget): void {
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
