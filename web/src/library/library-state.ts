import type { FolderNode, Project, ProjectStats, UserProfile, Video, Workspace } from "../api/records";

export interface LibraryState {
  currentUser: UserProfile | null;
  workspaceList: Workspace[];
  // The empty text while no workspace is chosen.
  workspaceId: string;
  projectList: Project[];
  projectsLoading: boolean;
  creatingProject: boolean;
  currentProject: Project | null;
  folderTree: FolderNode[];
  foldersLoading: boolean;
  creatingFolder: boolean;
  // Null is the project root ("All Files").
  currentFolderId: string | null;
  videoList: Video[];
  nextCursor: string | null;
  hasMore: boolean;
  videosLoading: boolean;
  moreVideosLoading: boolean;
  projectStats: ProjectStats | null;
}

// What closing a project leaves: no project, the root, nothing listed.
export const closedProject = {
  currentProject: null,
  currentFolderId: null,
  folderTree: [],
  foldersLoading: false,
  videoList: [],
  nextCursor: null,
  hasMore: false,
  videosLoading: false,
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
    creatingProject: false,
    creatingFolder: false,
    ...closedProject,
  };
}
