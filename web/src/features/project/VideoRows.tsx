import { Download } from "lucide-react";
import { memo, useCallback, useEffect, useRef, type ReactNode } from "react";
import type { Video } from "../../api/records";
import { cn } from "../../lib/cn";
import { fileKind } from "../../lib/file-kind";
import { fileKindIconSmall } from "../../lib/file-kind-icon";
import { formatBytes } from "../../lib/format";
import { gradientFor } from "../../lib/gradient";
import { readBytes } from "../../ui/byte-size";
import { listColumns } from "../../ui/list-columns";
import { VirtualStack } from "../../ui/VirtualStack";
import { displayNameOf, videoPhase } from "../../ui/video-card-state";

export interface VideoRowsProps {
  videos: readonly Video[];
  selectedIds: ReadonlySet<string>;
  allSelected: boolean;
  someSelected: boolean;
  uploadRows: ReactNode;
  uploadCount: number;
  scroller: HTMLElement | null;
  onSelectAll: () => void;
  onToggle: (id: string) => void;
  onDownload: (video: Video) => void;
}

function SelectAllBox({
  allSelected,
  someSelected,
  onSelectAll,
}: Pick<VideoRowsProps, "allSelected" | "someSelected" | "onSelectAll">) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = someSelected && !allSelected;
  }, [allSelected, someSelected]);
  return (
    <input
      ref={box}
      type="checkbox"
      aria-label="Select all"
      checked={allSelected}
      onChange={onSelectAll}
      className="accent-orange-500"
    />
  );
}

function sizeText(video: Video): string {
  const size = readBytes(video.size);
  return size === undefined || size === 0 ? "--" : formatBytes(size);
}

const VideoRow = memo(function VideoRow({
  video,
  selected,
  onToggle,
  onDownload,
}: {
  video: Video;
  selected: boolean;
  onToggle: (id: string) => void;
  onDownload: (video: Video) => void;
}) {
  const name = displayNameOf(video);
  return (
    <div
      className={cn(
        listColumns,
        "rounded-md border border-transparent px-2 py-1.5 text-[12px] hover:bg-muted/40",
        selected && "border-orange-500/60 bg-orange-500/5",
      )}
      data-testid="video-row"
    >
      <input
        type="checkbox"
        aria-label={`Select ${name}`}
        checked={selected}
        onChange={() => {
          onToggle(video.id);
        }}
        className="accent-orange-500"
      />
      <span className={cn("flex h-8 w-8 items-center justify-center rounded text-white", gradientFor(video.id))}>
        {fileKindIconSmall(fileKind(name))}
      </span>
      <span title={name} dir="auto" className="truncate">
        {name}
      </span>
      <span className="font-mono text-[11px] text-muted-foreground">{sizeText(video)}</span>
      <span>
        <span
          className={cn(
            "rounded-full px-1.5 py-0.5 text-[9px]",
            videoPhase(video.status) === "ready" ? "bg-green-500/15 text-green-500" : "bg-blue-500/15 text-blue-500",
          )}
        >
          {video.status}
        </span>
      </span>
      <button
        type="button"
        title="Download"
        onClick={() => {
          onDownload(video);
        }}
        className="flex h-6 w-6 items-center justify-center rounded text-muted-foreground hover:bg-muted hover:text-foreground"
      >
        <Download size={12} />
      </button>
    </div>
  );
});

// A row is 32 px of tile, 6 px of padding above and below and a border.
const rowHeight = 46;
const headerHeight = 24;
const rowGap = 2;

export function VideoRows({
  videos,
  selectedIds,
  allSelected,
  someSelected,
  uploadRows,
  uploadCount,
  scroller,
  onSelectAll,
  onToggle,
  onDownload,
}: VideoRowsProps) {
  // The first item is the column header with the upload rows under it; the
  // videos follow, one item each.
  const estimateSize = useCallback(
    (index: number) => (index === 0 ? headerHeight + uploadCount * (rowHeight + rowGap) : rowHeight),
    [uploadCount],
  );
  const itemKey = useCallback((index: number) => (index === 0 ? "" : (videos[index - 1]?.id ?? index)), [videos]);
  const renderItem = (index: number) => {
    const video = videos[index - 1];
    if (index === 0 || video === undefined) {
      return (
        <div className="flex flex-col gap-0.5">
          <div className={cn(listColumns, "px-2 py-1 text-[10px] uppercase tracking-wider text-muted-foreground")}>
            <SelectAllBox allSelected={allSelected} someSelected={someSelected} onSelectAll={onSelectAll} />
            <span />
            <span>Filename</span>
            <span>Size</span>
            <span>Status</span>
            <span />
          </div>
          {uploadRows}
        </div>
      );
    }
    return <VideoRow video={video} selected={selectedIds.has(video.id)} onToggle={onToggle} onDownload={onDownload} />;
  };
  return (
    <VirtualStack
      count={videos.length + 1}
      scroller={scroller}
      estimateSize={estimateSize}
      itemKey={itemKey}
      renderItem={renderItem}
      gap={rowGap}
      overscan={6}
      testId="video-rows"
    />
  );
}
