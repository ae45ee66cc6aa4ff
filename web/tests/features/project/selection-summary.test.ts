import { describe, expect, it } from "vitest";
import type { FolderNode, Video } from "../../../src/api/records";
import {
  selectionSummary,
  type ProjectLibraryState,
  type ProjectSelections,
} from "../../../src/features/project/project-derived";

const tree: FolderNode[] = [
  {
    id: "f1",
    name: "One",
    videoCount: 1,
    totalSize: "1000",
    children: [{ id: "f2", name: "Two", videoCount: 2, totalSize: 50 }],
  },
  { id: "f3", name: "Three", videoCount: 1, totalSize: "not a number" },
];
const videos: Video[] = [
  { id: "a", filename: "a.mp4", size: 100 },
  { id: "b", filename: "b.mp4", size: "250" },
  { id: "c", filename: "c.mp4" },
];
const library: ProjectLibraryState = {
  currentProject: { id: "p1", name: "P", workspaceId: "w" },
  currentFolderId: null,
  folderTree: tree,
  videoList: videos,
  projectStats: null,
  hasMore: false,
  videosFailure: null,
};
const none: ProjectSelections = {
  videoSearch: "",
  videoStatusFilter: "all",
  selectedVideoIds: [],
  selectedFolderIds: [],
};

describe("status bar selection summary", () => {
  it.each<{
    case: string;
    library?: Partial<ProjectLibraryState>;
    selections?: Partial<ProjectSelections>;
    shown?: Video[];
    downloadable?: number;
    text: string | null;
    bytes?: number;
  }>([
    { case: "no project", library: { currentProject: null }, text: null },
    {
      case: "folders, counted",
      selections: { selectedFolderIds: ["f1"] },
      downloadable: 1,
      text: "1 downloadable file",
      bytes: 1000,
    },
    {
      case: "folders, still counting: their videos and those beneath",
      selections: { selectedFolderIds: ["f1", "f3"] },
      text: "4 files",
      bytes: 1000,
    },
    { case: "one folder holding one video", selections: { selectedFolderIds: ["f3"] }, text: "1 file", bytes: 0 },
    {
      case: "videos: the selected ones the list shows",
      selections: { selectedVideoIds: ["b", "gone"] },
      shown: videos,
      text: "2 selected",
      bytes: 250,
    },
    {
      case: "a folder open: the shown count, the folder's whole size",
      library: { currentFolderId: "f1" },
      shown: videos.slice(0, 1),
      text: "1 item",
      bytes: 350,
    },
    {
      case: "the root with totals",
      library: { projectStats: { count: 1200, totalSize: "5000" } },
      shown: videos,
      text: "1200 items",
      bytes: 5000,
    },
    { case: "the root without totals", shown: videos, text: "3 items", bytes: 350 },
  ])("$case", ({ library: patch, selections, shown = [], downloadable = 0, text, bytes }) => {
    const summary = selectionSummary({ ...library, ...patch }, { ...none, ...selections }, shown, downloadable);
    expect(summary).toEqual(text === null ? null : { text, bytes });
  });
});
