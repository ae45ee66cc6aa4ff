export type FileKind = "image" | "video" | "audio" | "document" | "archive" | "code" | "other";

// Searched in this order; no extension stands in two lists.
export const fileKindExtensions: readonly (readonly [FileKind, readonly string[]])[] = [
  [
    "image",
    ["jpg", "jpeg", "png", "gif", "webp", "svg", "bmp", "ico", "tiff", "tif", "psd", "raw", "cr2", "nef", "arw", "dng"],
  ],
  ["video", ["mp4", "mov", "avi", "mkv", "webm", "wmv", "flv", "m4v", "mxf", "r3d", "braw", "mpeg"]],
  ["audio", ["mp3", "wav", "aac", "flac", "ogg", "m4a", "wma", "aiff", "opus"]],
  ["document", ["pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf", "csv", "odt", "ods", "odp"]],
  ["archive", ["zip", "rar", "7z", "tar", "gz", "bz2", "iso", "dmg"]],
  [
    "code",
    [
      "js",
      "ts",
      "html",
      "htm",
      "css",
      "json",
      "xml",
      "yaml",
      "yml",
      "py",
      "java",
      "cpp",
      "c",
      "h",
      "php",
      "rb",
      "go",
      "rs",
      "swift",
      "kt",
      "sql",
      "md",
      "markdown",
    ],
  ],
];

// Only the last extension counts (notes.tar.gz is an archive); a name without
// a dot is its own extension, so a file called "mp4" is a video.
export function fileKind(name: string): FileKind {
  const extension = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  const found = fileKindExtensions.find(([, extensions]) => extensions.includes(extension));
  return found ? found[0] : "other";
}
