import { formatBytes } from "../../lib/format";
import type { DownloadItem, UploadItem } from "../../transfers/types";
import { confirmedBytes } from "../../ui/upload-view";

export function uploadSub(item: UploadItem): string {
  const size = formatBytes(item.fileSize);
  const running = item.status === "uploading" || item.status === "paused";
  if (running && item.progress > 0) return `${formatBytes(confirmedBytes(item))} / ${size}`;
  if (item.status === "uploading") return `0 / ${size}`;
  return size;
}

export function downloadLabel(item: DownloadItem): string {
  const last = item.relativePath.split("/").pop();
  return last || item.relativePath;
}

// Items planned from a manifest may lack the size, or hold it as text that
// does not read as a number; both show as nothing known yet.
export function downloadSub(item: DownloadItem): string {
  const size = Number.parseInt(item.sizeBytes, 10);
  return formatBytes(Number.isFinite(size) ? size : 0);
}

// A verification runs as "downloading" but cannot be paused.
export const isVerifying = (item: DownloadItem): boolean => item.error?.includes("Verifying") === true;
