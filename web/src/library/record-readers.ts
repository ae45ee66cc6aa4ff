import { fieldOf } from "../api/http-json";
import type { FolderNode, Project, ProjectStats, SpriteData, Video, Workspace } from "../api/records";

// Each record of a library answer is read field by field into the shape the
// screens draw. A field of the wrong kind counts as absent, so one odd record
// can never break a screen that reads it; a record without a usable id is
// left out, since nothing could open, select or change it.

const textIn = (record: unknown, key: string): string | undefined => {
  const value = fieldOf(record, key);
  return typeof value === "string" ? value : undefined;
};

// Ids come as texts or numbers; an empty text names nothing.
export function idIn(record: unknown, key: string): string | undefined {
  const value = fieldOf(record, key);
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : undefined;
  return typeof value === "string" && value !== "" ? value : undefined;
}

const numberIn = (record: unknown, key: string): number | undefined => {
  const value = fieldOf(record, key);
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
};

// Sizes stay as the platform sent them, a number or a text; the screens
// read them with `readBytes`.
const bytesIn = (record: unknown, key: string): number | string | undefined => {
  const value = fieldOf(record, key);
  return typeof value === "string" ? value : numberIn(record, key);
};

const booleanIn = (record: unknown, key: string): boolean | undefined => {
  const value = fieldOf(record, key);
  return typeof value === "boolean" ? value : undefined;
};

// An absolute http or https address, in the parser's own spelling, which
// percent-encodes quotes and drops line breaks; anything else is no address.
export function webAddressIn(record: unknown, key: string): string | undefined {
  const value = textIn(record, key);
  if (value === undefined || !URL.canParse(value)) return undefined;
  const address = new URL(value);
  return address.protocol === "http:" || address.protocol === "https:" ? address.href : undefined;
}

// The keys that hold a value; an absent field stays absent rather than
// becoming a key set to undefined.
function present<T extends object>(record: { [K in keyof T]: T[K] | undefined }): T {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined)) as T;
}

// The readable records of a list, or undefined when the value is no list.
export function listOf<T>(value: unknown, read: (raw: unknown) => T | undefined): T[] | undefined {
  return Array.isArray(value) ? value.flatMap((raw) => read(raw) ?? []) : undefined;
}

export function readWorkspace(raw: unknown): Workspace | undefined {
  const id = idIn(raw, "id");
  if (id === undefined) return undefined;
  return present<Workspace>({ id, displayName: textIn(raw, "displayName"), name: textIn(raw, "name") });
}

// A project that names no workspace belongs to the one its list was read for.
export function readProject(raw: unknown, workspaceId: string): Project | undefined {
  const id = idIn(raw, "id");
  if (id === undefined) return undefined;
  const videos = numberIn(fieldOf(raw, "_count"), "videos");
  return present<Project>({
    id,
    name: textIn(raw, "name") ?? "",
    workspaceId: idIn(raw, "workspaceId") ?? workspaceId,
    photoUrl: textIn(raw, "photoUrl"),
    _count: videos === undefined ? undefined : { videos },
    archived: booleanIn(raw, "archived"),
    updatedAt: textIn(raw, "updatedAt"),
  });
}

export function readFolder(raw: unknown): FolderNode | undefined {
  const id = idIn(raw, "id");
  if (id === undefined) return undefined;
  return present<FolderNode>({
    id,
    name: textIn(raw, "name") ?? "",
    children: listOf(fieldOf(raw, "children"), readFolder),
    videoCount: numberIn(raw, "videoCount"),
    totalSize: bytesIn(raw, "totalSize"),
  });
}

function readSpriteData(raw: unknown): SpriteData | undefined {
  if (typeof raw !== "object" || raw === null) return undefined;
  return present<SpriteData>({
    spriteCount: numberIn(raw, "spriteCount"),
    intervalSeconds: numberIn(raw, "intervalSeconds"),
    thumbnailWidth: numberIn(raw, "thumbnailWidth"),
    thumbnailHeight: numberIn(raw, "thumbnailHeight"),
    gridColumns: numberIn(raw, "gridColumns"),
  });
}

export function readVideo(raw: unknown): Video | undefined {
  const id = idIn(raw, "id");
  if (id === undefined) return undefined;
  return present<Video>({
    id,
    filename: textIn(raw, "filename"),
    name: textIn(raw, "name"),
    status: textIn(raw, "status"),
    size: bytesIn(raw, "size"),
    folderId: idIn(raw, "folderId"),
    relativePath: textIn(raw, "relativePath"),
    duration: numberIn(raw, "duration"),
    thumbnail: textIn(raw, "thumbnail"),
    // Drawn as a style sheet's image: only a web address may get there.
    thumbnailSprite: webAddressIn(raw, "thumbnailSprite"),
    thumbnailSpriteData: readSpriteData(fieldOf(raw, "thumbnailSpriteData")),
    updatedAt: textIn(raw, "updatedAt"),
    commentCount: numberIn(raw, "commentCount"),
    currentVersion: numberIn(raw, "currentVersion"),
    errorMessage: textIn(raw, "errorMessage"),
  });
}

export function readProjectStats(raw: unknown): ProjectStats | undefined {
  if (typeof raw !== "object" || raw === null) return undefined;
  return present<ProjectStats>({ count: numberIn(raw, "count"), totalSize: bytesIn(raw, "totalSize") });
}
