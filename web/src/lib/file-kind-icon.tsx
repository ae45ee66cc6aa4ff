import type { ReactElement } from "react";
import { Archive, Code, File, FileText, Film, Image, Music, type LucideIcon } from "lucide-react";
import type { FileKind } from "./file-kind";

const fileKindIcons: Record<FileKind, LucideIcon> = {
  image: Image,
  video: Film,
  audio: Music,
  document: FileText,
  archive: Archive,
  code: Code,
  other: File,
};

function fileKindIcon(kind: FileKind, size: number): ReactElement {
  const Icon = fileKindIcons[kind];
  return <Icon size={size} />;
}

// List rows draw the small icon, cards the large one.
export function fileKindIconSmall(kind: FileKind): ReactElement {
  return fileKindIcon(kind, 14);
}

export function fileKindIconLarge(kind: FileKind): ReactElement {
  return fileKindIcon(kind, 22);
}
