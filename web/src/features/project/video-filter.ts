import type { Video } from "../../api/records";
import { displayNameOf } from "../../ui/video-card-state";

export type VideoStatusFilter = "all" | "ready" | "processing";
export const videoStatusChoices: readonly VideoStatusFilter[] = ["all", "ready", "processing"];

const statusKept: Readonly<Record<string, readonly string[]>> = {
  ready: ["ready", "READY"],
  processing: ["processing", "PROCESSING", "TRANSCODING"],
};

export interface VideoFilter {
  search: string;
  status: string;
  sortOrder: string;
}

// A search text or a status choice hides part of the list.
export const narrowsList = ({ search, status }: VideoFilter): boolean =>
  search !== "" || Object.hasOwn(statusKept, status);

// The list as the platform gave it (newest first), searched, filtered by
// status and ordered.
export function filterVideos(videos: readonly Video[], { search, status, sortOrder }: VideoFilter): Video[] {
  const needle = search.toLowerCase();
  const kept = Object.hasOwn(statusKept, status) ? statusKept[status] : undefined;
  const shown = videos.filter(
    (video) =>
      (needle === "" || displayNameOf(video).toLowerCase().includes(needle)) &&
      (kept === undefined || kept.includes(video.status ?? "")),
  );
  if (sortOrder === "name")
    return shown.sort((a, b) => (a.filename || a.name || "").localeCompare(b.filename || b.name || ""));
  if (sortOrder === "oldest") return shown.reverse();
  return shown;
}
