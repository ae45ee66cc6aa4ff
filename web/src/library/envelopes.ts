import { fieldOf, payloadOf } from "../api/http-json";
import type { FolderNode, Project, ProjectStats, UserProfile, Video, Workspace } from "../api/records";

// How each library answer is read. Every reader takes the parsed body and
// answers undefined when the body holds nothing to use, so that the caller
// keeps what it shows.

// A non-empty text, or a number as text; anything else counts as absent.
function textOf(value: unknown): string | undefined {
  if (typeof value === "number") return String(value);
  return typeof value === "string" && value !== "" ? value : undefined;
}

// Lists must be arrays: anything else would break every screen that draws them.
const arrayOf = (value: unknown): unknown[] | undefined => (Array.isArray(value) ? value : undefined);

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

export const workspacesOf = (body: unknown) => arrayOf(fieldOf(body, "data")) as Workspace[] | undefined;

export function projectsOf(body: unknown): Project[] | undefined {
  const data = fieldOf(body, "data");
  const nested = fieldOf(data, "projects");
  return arrayOf(nested !== undefined ? nested : data) as Project[] | undefined;
}

export const folderTreeOf = (body: unknown) => (arrayOf(fieldOf(body, "data")) ?? []) as FolderNode[];

export const videosOf = (body: unknown) => arrayOf(fieldOf(body, "data")) as Video[] | undefined;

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

export function projectStatsOf(body: unknown): ProjectStats | undefined {
  const data = fieldOf(body, "data");
  return typeof data === "object" && data !== null ? data : undefined;
}
