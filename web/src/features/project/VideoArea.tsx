import { Loader2, Video as VideoIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Video } from "../../api/records";
import type { LibraryState } from "../../library/library-state";
import { observeListEnd, type ObserverFactory } from "../../library/list-end-observer";
import type { Settings } from "../../settings/settings-store";
import { BulkActionBar } from "../../ui/BulkActionBar";
import { EmptyState } from "../../ui/EmptyState";
import { FailedList } from "../../ui/FailedList";
import { videoColumnWidth } from "../../ui/frame";
import { useContentWidth } from "../../ui/use-content-width";
import { VirtualStack } from "../../ui/VirtualStack";
import { VideoGridSkeleton } from "../../ui/Skeletons";
import { VideoCard, VideoCardSketch } from "../../ui/VideoCard";
import { VideoListHeader } from "../../ui/VideoListHeader";
import { openPageDialog, type ViewStore } from "../view-state";
import type { ProjectViewStore } from "./project-view-store";
import { VideoRows } from "./VideoRows";
import { cn } from "../../lib/cn";
import { animatedScrollBox } from "../../ui/scroll-box";

// The slot for the project's unfinished uploads, drawn ahead of the videos:
// upload cards in the grid, upload rows in the list.
export interface UploadSlot {
  count: number;
  render: (layout: "grid" | "list") => ReactNode;
}

export interface VideoAreaProps {
  store: ProjectViewStore;
  view: ViewStore;
  library: Pick<
    LibraryState,
    | "videosLoading"
    | "videosFailure"
    | "moreVideosLoading"
    | "currentFolderId"
    | "hasMore"
    | "nextCursor"
    | "currentProject"
  >;
  loadMoreVideos: () => unknown;
  // Reads the open folder's videos again after a failed read.
  retryVideos: () => void;
  settings: Settings;
  viewMode: string;
  videos: readonly Video[];
  selectedVideoIds: readonly string[];
  folderSelected: boolean;
  selectAllCount: number;
  uploads: UploadSlot | undefined;
  createObserver: ObserverFactory | undefined;
  onDownloadVideo: (video: Video) => void;
  onDownloadSelectedVideos: () => void;
}

function ListEnd({
  library,
  loadMoreVideos,
  createObserver,
}: Pick<VideoAreaProps, "library" | "loadMoreVideos" | "createObserver">) {
  const marker = useRef<HTMLDivElement>(null);
  const { currentProject, nextCursor, hasMore, moreVideosLoading } = library;
  useEffect(() => {
    if (!marker.current) return;
    return observeListEnd(marker.current, loadMoreVideos, createObserver);
  }, [currentProject, nextCursor, hasMore, moreVideosLoading, loadMoreVideos, createObserver]);
  return (
    <div ref={marker} className="flex h-10 items-center justify-center" data-testid="list-end">
      {moreVideosLoading && <Loader2 size={14} className="animate-spin text-muted-foreground" />}
    </div>
  );
}

const gridGap = 12;

// Height of a frame per px of its width, for each card proportion.
const frameShape = (aspectRatio: string): number =>
  aspectRatio === "wide" ? 9 / 16 : aspectRatio === "square" ? 1 : 4 / 3;

// A card's height at a column width, before it is drawn and measured: the
// frame, the card's padding and border, and the two info lines.
function cardHeight(columnWidth: number, settings: Settings): number {
  const frame = Math.max(0, columnWidth - 18) * frameShape(settings.aspectRatio);
  return frame + 18 + (settings.showCardInfo ? 38 : 0);
}

// As many columns as fit at the card size's narrowest width, as the grid's
// auto-fill would make.
const columnsIn = (width: number, cardSize: string): number =>
  Math.max(1, Math.floor((width + gridGap) / (videoColumnWidth(cardSize) + gridGap)));

interface GridProps {
  props: VideoAreaProps;
  selectedIds: ReadonlySet<string>;
  scroller: HTMLElement | null;
}

// Rows of cards, drawn only near the visible area; the project's uploads
// take the first row or rows.
function VideoGrid({ props, selectedIds, scroller }: GridProps) {
  const { store, view, settings, videos, uploads } = props;
  const onSelect = useCallback(
    (video: Video) => {
      store.toggleVideoSelection(video.id);
    },
    [store],
  );
  const onRename = useCallback(
    (video: Video) => {
      openPageDialog(view, { kind: "renameVideo", video });
    },
    [view],
  );
  const onDelete = useCallback(
    (video: Video) => {
      openPageDialog(view, { kind: "deleteVideo", video });
    },
    [view],
  );
  const width = useContentWidth(scroller);
  const columns = columnsIn(width, settings.cardSize);
  const columnWidth = (width - (columns - 1) * gridGap) / columns;
  const uploadRows = Math.ceil((uploads?.count ?? 0) / columns);
  const lead = uploadRows > 0 ? 1 : 0;
  const estimateSize = useCallback(
    (index: number) => (index < lead ? uploadRows : 1) * (cardHeight(columnWidth, settings) + gridGap) - gridGap,
    [lead, uploadRows, columnWidth, settings],
  );
  // A measured height holds for one column width only.
  const itemKey = useCallback((index: number) => `${Math.round(columnWidth)}:${index}`, [columnWidth]);
  const template = {
    gridTemplateColumns: `repeat(${columns}, minmax(${videoColumnWidth(settings.cardSize)}px, 1fr))`,
  };
  const cardProps = (video: Video) => ({
    video,
    aspectRatio: settings.aspectRatio,
    thumbnailScale: settings.thumbnailScale,
    showCardInfo: settings.showCardInfo,
    showThumbnails: settings.showThumbnails,
    showStatus: settings.showStatus,
    showScribing: settings.showScribing,
    isSelected: selectedIds.has(video.id),
    onSelect,
    onDownload: props.onDownloadVideo,
    onRename,
    onDelete,
  });
  const rowOf = (index: number) => videos.slice((index - lead) * columns, (index - lead + 1) * columns);
  const renderItem = (index: number) => {
    if (index < lead) {
      return (
        <div className="grid gap-3" style={template}>
          {uploads?.render("grid")}
        </div>
      );
    }
    return (
      <div className="grid gap-3" style={template}>
        {rowOf(index).map((video) => (
          <VideoCard key={video.id} {...cardProps(video)} />
        ))}
      </div>
    );
  };
  const renderSketch = (index: number) => {
    if (index < lead) return renderItem(index);
    return (
      <div className="grid gap-3" style={template}>
        {rowOf(index).map((video) => (
          <VideoCardSketch key={video.id} {...cardProps(video)} />
        ))}
      </div>
    );
  };
  return (
    <VirtualStack
      count={lead + Math.ceil(videos.length / columns)}
      scroller={scroller}
      estimateSize={estimateSize}
      itemKey={itemKey}
      renderItem={renderItem}
      renderSketch={renderSketch}
      gap={gridGap}
      overscan={1}
      testId="video-grid"
    />
  );
}

function VideoContent({
  props,
  selectedIds,
  allSelected,
  someSelected,
  scroller,
}: {
  props: VideoAreaProps;
  selectedIds: ReadonlySet<string>;
  allSelected: boolean;
  someSelected: boolean;
  scroller: HTMLElement | null;
}) {
  const { library, videos, uploads } = props;
  if (library.videosLoading) return <VideoGridSkeleton />;
  if (library.videosFailure !== null) {
    return <FailedList title="Failed to fetch videos" failure={library.videosFailure} onRetry={props.retryVideos} />;
  }
  if (videos.length === 0 && (uploads?.count ?? 0) === 0) {
    return (
      <EmptyState
        icon={<VideoIcon size={22} />}
        title="No videos here"
        sub={library.currentFolderId !== null ? "This folder is empty" : "Upload videos to this project"}
      />
    );
  }
  if (props.viewMode === "grid") return <VideoGrid props={props} selectedIds={selectedIds} scroller={scroller} />;
  return (
    <VideoRows
      videos={videos}
      selectedIds={selectedIds}
      allSelected={allSelected}
      someSelected={someSelected}
      uploadRows={uploads?.render("list")}
      uploadCount={uploads?.count ?? 0}
      scroller={scroller}
      onSelectAll={() => void props.store.selectAllVideos()}
      onToggle={props.store.toggleVideoSelection}
      onDownload={props.onDownloadVideo}
    />
  );
}

export function VideoArea(props: VideoAreaProps) {
  const { store, library, videos, selectedVideoIds, selectAllCount, folderSelected } = props;
  const selectedIds = useMemo(() => new Set(selectedVideoIds), [selectedVideoIds]);
  const selectedCount = selectedVideoIds.length;
  const allSelected = selectedCount > 0 && selectedCount >= selectAllCount;
  const someSelected = selectedCount > 0 && selectedCount < selectAllCount;
  const selectAll = useCallback(() => void store.selectAllVideos(), [store]);
  // Held as state, so that the lists inside draw again once it exists.
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  return (
    <section
      className="flex min-w-0 flex-1 flex-col"
      onMouseDown={() => {
        if (folderSelected) store.clearFolderSelection();
      }}
      data-testid="video-area"
    >
      {videos.length > 0 &&
        library.videosFailure === null &&
        (selectedCount > 0 ? (
          <BulkActionBar
            selectedCount={selectedCount}
            totalCount={selectAllCount}
            allSelected={allSelected}
            someSelected={someSelected}
            onSelectAll={selectAll}
            onClearSelection={store.clearVideoSelection}
            onBulkDownload={props.onDownloadSelectedVideos}
            onBulkDelete={store.askDeleteSelectedVideos}
          />
        ) : (
          <VideoListHeader videoCount={selectAllCount} onSelectAll={selectAll} />
        ))}
      <div
        ref={setScroller}
        className={cn("min-h-0 flex-1 overflow-auto p-3", animatedScrollBox)}
        data-testid="video-scroller"
      >
        <VideoContent
          props={props}
          selectedIds={selectedIds}
          allSelected={allSelected}
          someSelected={someSelected}
          scroller={scroller}
        />
        {library.hasMore && library.currentFolderId === null && (
          <ListEnd library={library} loadMoreVideos={props.loadMoreVideos} createObserver={props.createObserver} />
        )}
      </div>
    </section>
  );
}
