import type { FolderNode } from "../../api/records";
import { readBytes } from "../../ui/byte-size";

// Display order: depth first, a folder before its children, and children only
// of expanded folders.
export function visibleFolderOrder(tree: readonly FolderNode[], expanded: ReadonlySet<string>): string[] {
  const order: string[] = [];
  const walk = (folders: readonly FolderNode[]) => {
    for (const folder of folders) {
      order.push(folder.id);
      if (expanded.has(folder.id)) walk(folder.children ?? []);
    }
  };
  walk(tree);
  return order;
}

export function findFolder(tree: readonly FolderNode[], id: string): FolderNode | undefined {
  for (const folder of tree) {
    if (folder.id === id) return folder;
    const found = findFolder(folder.children ?? [], id);
    if (found) return found;
  }
  return undefined;
}

// The selected folders that the tree still holds, in selection order.
export function foldersFound(tree: readonly FolderNode[], ids: readonly string[]): FolderNode[] {
  return ids.map((id) => findFolder(tree, id)).filter((folder): folder is FolderNode => folder !== undefined);
}

// Missing or unreadable sizes count as 0.
export const bytesOf = (value: number | string | null | undefined): number => readBytes(value) ?? 0;

const sum = (values: readonly number[]) => values.reduce((total, value) => total + value, 0);

export function selectedFoldersSize(tree: readonly FolderNode[], ids: readonly string[]): number {
  return sum(foldersFound(tree, ids).map((folder) => bytesOf(folder.totalSize)));
}

function videosBeneath(folder: FolderNode): number {
  return (folder.videoCount ?? 0) + sum((folder.children ?? []).map(videosBeneath));
}

export function selectedFoldersVideoCount(tree: readonly FolderNode[], ids: readonly string[]): number {
  return sum(foldersFound(tree, ids).map(videosBeneath));
}
