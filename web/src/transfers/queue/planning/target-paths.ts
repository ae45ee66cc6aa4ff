import type { FolderNode } from "../../../api/records";

// Every name below the download root comes from the platform: the project's
// or manifest's root name, folder names, file names. They enter a local path
// only as plain names, so no name can reach outside the root or turn the
// write into something other than a file there.

// Names Windows reserves for devices whatever their extension: a file
// written to NUL.mp4 goes to the null device and the bytes are lost.
const deviceName = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\.|$)/i;
const driveName = /^[a-z]:$/i;
// A name of dots and blanks only ("", ".", "..", ". .") is empty or walks
// upwards once Windows trims trailing dots and blanks.
const onlyDotsAndBlanks = /^[. ]*$/;

// Control characters (line breaks, escapes, DEL) make a name that terminals
// and file managers show garbled and scripts split; each becomes "_".
// eslint-disable-next-line no-control-regex -- these are the characters sought
const controlCharacter = /[\u0001-\u001f\u007f-\u009f]/g;

function safeName(raw: string): string | undefined {
  const name = raw.replaceAll("\0", "").replace(controlCharacter, "_");
  if (onlyDotsAndBlanks.test(name) || driveName.test(name)) return undefined;
  return deviceName.test(name) ? `_${name}` : name;
}

// A slash or backslash inside a platform name separates names.
export function safeSegments(raw: string | null | undefined): string[] {
  if (!raw) return [];
  return raw.split(/[\\/]/).flatMap((part) => safeName(part) ?? []);
}

export function joinUnderRoot(root: string, segments: readonly string[]): string {
  const base = root.replace(/[\\/]+$/, "");
  return segments.length === 0 ? base : `${base}/${segments.join("/")}`;
}

// Windows compares names without case, so two paths that differ only in case
// are one file there.
export const pathKey = (path: string): string => path.replaceAll("\\", "/").toLowerCase();

// Depth first, parents before children: the folders from the top one down
// to the folder with the id.
function trailTo(nodes: readonly FolderNode[], folderId: string): FolderNode[] | undefined {
  for (const node of nodes) {
    if (node.id === folderId) return [node];
    const below = trailTo(node.children ?? [], folderId);
    if (below) return [node, ...below];
  }
  return undefined;
}

export const findFolder = (tree: readonly FolderNode[], folderId: string): FolderNode | undefined =>
  trailTo(tree, folderId)?.at(-1);

export function folderPathOf(tree: readonly FolderNode[], folderId: string | null | undefined): string {
  if (folderId === null || folderId === undefined || folderId === "") return "";
  return (trailTo(tree, folderId) ?? []).map((node) => node.name).join("/");
}

// Every folder of the tree, parents before their children.
export const allFolders = (tree: readonly FolderNode[]): FolderNode[] =>
  tree.flatMap((node) => [node, ...allFolders(node.children ?? [])]);

export interface NamedVideo {
  id: string;
  filename?: string;
  name?: string;
  folderId?: string | null;
  relativePath?: string | null;
}

export const videoNameOf = (video: { id: string; filename?: string; name?: string }): string =>
  video.filename || video.name || video.id;

// The path of a video below the project folder, as the platform names it;
// callers pass it through `safeSegments` before it touches the disk.
export function downloadRelativePath(video: NamedVideo, tree: readonly FolderNode[]): string {
  const name = videoNameOf(video);
  const relative = video.relativePath ?? "";
  if (relative.includes("/") && relative !== name) return relative;
  const folderPath = folderPathOf(tree, video.folderId);
  if (folderPath !== "") return `${folderPath}/${name}`;
  return relative || name;
}

// "clip.mp4" → "clip (n).mp4"; a name without a dot keeps none, and a name
// that starts with its only dot has an empty base.
export function renamedFileName(name: string, n: number): string {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return `${name} (${n})`;
  return `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
}
