import type { FolderNode, Project, ProjectStats, UserProfile, Video, Workspace } from "../api/records";

export interface LibraryState {
  currentUser: UserProfile | null;
  workspaceList: Workspace[];
  // The empty text while no workspace is chosen.
  workspaceId: string;
  projectList: Project[];
  projectsLoading: boolean;
  // Why the last read of a list failed, shown in place of the list; null
  // while it has not failed.
  projectsFailure: string | null;
  creatingProject: boolean;
  currentProject: Project | null;
  folderTree: FolderNode[];
  foldersLoading: boolean;
  foldersFailure: string | null;
  creatingFolder: boolean;
  // Null is the project root ("All Files").
  currentFolderId: string | null;
  videoList: Video[];
  nextCursor: string | null;
  hasMore: boolean;
  videosLoading: boolean;
  videosFailure: string | null;
  moreVideosLoading: boolean;
  projectStats: ProjectStats | null;
}

// What closing a project leaves: no project, the root, nothing listed.
export const closedProject = {
  currentProject: null,
  currentFolderId: null,
  folderTree: [],
  foldersLoading: false,
  foldersFailure: null,
  videoList: [],
  nextCursor: null,
  hasMore: false,
  videosLoading: false,
  videosFailure: null,
  moreVideosLoading: false,
  projectStats: null,
} satisfies Partial<LibraryState>;

export function initialLibraryState(workspaceId: string): LibraryState {
  return {
    currentUser: null,
    workspaceList: [],
    workspaceId,
    projectList: [],
    projectsLoading: false,
    projectsFailure: null,
    creatingProject: false,
    creatingFolder: false,
    ...closedProject,
  };
}
