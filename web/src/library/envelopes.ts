import { fieldOf, payloadOf } from "../api/http-json";
import type { FolderNode, Project, ProjectStats, UserProfile, Video, Workspace } from "../api/records";
import { listOf, readFolder, readProject, readProjectStats, readVideo, readWorkspace } from "./record-readers";

// How each library answer is read. Every reader takes the parsed body and
// answers undefined when the body holds nothing to use, so that the caller
// keeps what it shows.

// A non-empty text, or a number as text; anything else counts as absent.
function textOf(value: unknown): string | undefined {
  if (typeof value === "number") return String(value);
  return typeof value === "string" && value !== "" ? value : undefined;
}

export const fallbackUser: UserProfile = { id: "session", name: "User", email: "" };

// The profile under `data`, or the bare body; without an id it is unusable.
export function currentUserOf(body: unknown): UserProfile | undefined {
  const profile = payloadOf(body);
  const field = (key: string) => textOf(fieldOf(profile, key));
  const id = field("id");
  if (id === undefined) return undefined;
  return {
    id,
    name: field("displayName") ?? field("name") ?? "User",
    email: field("email") ?? "",
    photoUrl: field("avatar") ?? field("image") ?? field("avatarUrl") ?? null,
  };
}

// Lists must be arrays: anything else counts as no list.
export const workspacesOf = (body: unknown): Workspace[] | undefined => listOf(fieldOf(body, "data"), readWorkspace);

// The projects of the workspace the list was asked for.
export function projectsOf(body: unknown, workspaceId: string): Project[] | undefined {
  const data = fieldOf(body, "data");
  const nested = fieldOf(data, "projects");
  return listOf(nested !== undefined ? nested : data, (raw) => readProject(raw, workspaceId));
}

export const folderTreeOf = (body: unknown): FolderNode[] | undefined => listOf(fieldOf(body, "data"), readFolder);

export const videosOf = (body: unknown): Video[] | undefined => listOf(fieldOf(body, "data"), readVideo);

export interface VideoPage {
  videos: Video[];
  nextCursor: string | null;
  hasMore: boolean;
}

export function videoPageOf(body: unknown): VideoPage | undefined {
  const videos = videosOf(body);
  if (videos === undefined) return undefined;
  return {
    videos,
    nextCursor: textOf(fieldOf(body, "nextCursor")) ?? null,
    hasMore: fieldOf(body, "hasMore") === true,
  };
}

export const projectStatsOf = (body: unknown): ProjectStats | undefined => readProjectStats(fieldOf(body, "data"));
