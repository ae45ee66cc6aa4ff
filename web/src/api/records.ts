// The platform's records as the page reads them. Only the fields named here
// are relied on; sizes may come as numbers or decimal texts.
export interface UserProfile {
  id: string;
  name: string;
  email: string;
  photoUrl?: string | null;
}

export interface Workspace {
  id: string;
  displayName?: string;
  name?: string;
}

export interface Project {
  id: string;
  name: string;
  workspaceId: string;
  photoUrl?: string | null;
  _count?: { videos?: number };
  archived?: boolean;
  updatedAt?: string;
}

export interface FolderNode {
  id: string;
  name: string;
  children?: FolderNode[];
  videoCount?: number;
  totalSize?: number | string;
}

export interface SpriteData {
  spriteCount?: number;
  intervalSeconds?: number;
  thumbnailWidth?: number;
  thumbnailHeight?: number;
  gridColumns?: number;
}

export interface Video {
  id: string;
  filename?: string;
  name?: string;
  status?: string;
  size?: number | string;
  folderId?: string | null;
  relativePath?: string | null;
  duration?: number;
  thumbnail?: string | null;
  thumbnailSprite?: string | null;
  thumbnailSpriteData?: SpriteData | null;
  updatedAt?: string;
  commentCount?: number;
  currentVersion?: number;
  errorMessage?: string | null;
}

export interface ProjectStats {
  count?: number;
  totalSize?: number | string;
}
