import type { Video } from "../../api/records";
import type { LibraryState } from "../../library/library-state";
import { itemCount } from "../../ui/frame";
import { bytesOf, selectedFoldersSize, selectedFoldersVideoCount } from "./folder-tree";
import { filterVideos, narrowsList, type VideoFilter } from "./video-filter";

export type ProjectLibraryState = Pick<
  LibraryState,
  "currentProject" | "currentFolderId" | "folderTree" | "videoList" | "projectStats" | "hasMore" | "videosFailure"
>;

export interface ProjectSelections {
  videoSearch: string;
  videoStatusFilter: string;
  selectedVideoIds: readonly string[];
  selectedFolderIds: readonly string[];
}

export const videoFilterOf = (selections: ProjectSelections, sortOrder: string): VideoFilter => ({
  search: selections.videoSearch,
  status: selections.videoStatusFilter,
  sortOrder,
});

// The number select-all aims at. The project's total counts only while the
// whole unfiltered project is listed: a search or status filter narrows what
// select-all takes to what is shown.
export function selectAllCount(
  library: ProjectLibraryState,
  filter: VideoFilter,
  filteredVideos: readonly Video[],
): number {
  const wholeProject = library.currentFolderId === null && !narrowsList(filter);
  return (wholeProject ? library.projectStats?.count : undefined) ?? filteredVideos.length;
}

// The selected videos the user can see: those of the filtered list and, at
// the project root without a filter, those of the pages not loaded yet.
// Selected videos hidden by a search or filter are never deleted unseen.
export function deletableVideoIds(
  library: ProjectLibraryState,
  filter: VideoFilter,
  selected: readonly string[],
): string[] {
  const shown = new Set(filterVideos(library.videoList, filter).map((video) => video.id));
  const loaded = new Set(library.videoList.map((video) => video.id));
  const unloadedCount = library.currentFolderId === null && !narrowsList(filter);
  return selected.filter((id) => shown.has(id) || (unloadedCount && !loaded.has(id)));
}

const totalSize = (videos: readonly Video[]) => videos.reduce((sum, video) => sum + bytesOf(video.size), 0);
const files = (n: number) => (n === 1 ? "file" : "files");

export interface SelectionSummary {
  text: string;
  bytes: number;
}

// The status bar's words on the open project: the folder selection, else the
// video selection, else what the open folder or the project holds.
export function selectionSummary(
  library: ProjectLibraryState,
  selections: ProjectSelections,
  filteredVideos: readonly Video[],
  downloadableCount: number,
): SelectionSummary | null {
  if (!library.currentProject) return null;
  const { selectedFolderIds, selectedVideoIds } = selections;
  if (selectedFolderIds.length > 0) {
    const videoCount = selectedFoldersVideoCount(library.folderTree, selectedFolderIds);
    const text =
      downloadableCount > 0
        ? `${downloadableCount} downloadable ${files(downloadableCount)}`
        : `${videoCount} ${files(videoCount)}`;
    return { text, bytes: selectedFoldersSize(library.folderTree, selectedFolderIds) };
  }
  if (selectedVideoIds.length > 0) {
    const selected = new Set(selectedVideoIds);
    return {
      text: `${selectedVideoIds.length} selected`,
      bytes: totalSize(filteredVideos.filter((video) => selected.has(video.id))),
    };
  }
  // A list that could not be read holds no count to tell.
  if (library.videosFailure !== null) return null;
  if (library.currentFolderId !== null)
    return { text: itemCount(filteredVideos.length), bytes: totalSize(library.videoList) };
  const stats = library.projectStats;
  return {
    text: itemCount(stats?.count ?? filteredVideos.length),
    bytes: stats ? bytesOf(stats.totalSize) : totalSize(filteredVideos),
  };
}
