import { AlertCircle, Check, Download, Loader2, MessageCircle, Pencil, Trash2 } from "lucide-react";
import { memo, useState, type MouseEvent } from "react";
import type { Video } from "../api/records";
import { cn } from "../lib/cn";
import { fileKind } from "../lib/file-kind";
import { fileKindIconLarge } from "../lib/file-kind-icon";
import { formatBytes, formatDuration, formatRelativeTime } from "../lib/format";
import { gradientFor } from "../lib/gradient";
import type { DropdownItem } from "./Dropdown";
import { frameAspectClass, imageScaleClass } from "./frame";
import { MoreOptionsMenu } from "./MoreOptionsMenu";
import {
  pointerFraction,
  spriteFrameAt,
  spriteGeometry,
  spritePreview,
  type Size,
  type SpriteGeometry,
} from "./sprite-geometry";
import { useSpriteSheet } from "./use-sprite-sheet";
import { readBytes } from "./byte-size";
import { cssImage } from "./css-image";
import { badgeOf, displayNameOf, videoPhase } from "./video-card-state";

export interface VideoCardProps {
  video: Video;
  aspectRatio?: string;
  thumbnailScale?: string;
  showCardInfo?: boolean;
  showThumbnails?: boolean;
  showStatus?: boolean;
  showScribing?: boolean;
  isSelected?: boolean;
  // Each is handed the card's video, so that one callback serves every card.
  onDownload: (video: Video) => void;
  onRename: (video: Video) => void;
  onDelete: (video: Video) => void;
  onSelect: (video: Video) => void;
}

interface Pointer {
  fraction: number;
  frame: Size;
}

function menuItems({ video, onDownload, onRename, onDelete }: VideoCardProps): DropdownItem[] {
  const items: DropdownItem[] = [];
  if (videoPhase(video.status) === "ready") {
    items.push({
      label: "Download",
      icon: <Download size={12} />,
      onSelect: () => {
        onDownload(video);
      },
    });
  }
  items.push(
    {
      label: "Rename",
      icon: <Pencil size={12} />,
      onSelect: () => {
        onRename(video);
      },
    },
    {
      label: "Delete",
      icon: <Trash2 size={12} />,
      onSelect: () => {
        onDelete(video);
      },
      destructive: true,
    },
  );
  return items;
}

function Still({
  video,
  name,
  showThumbnails,
  thumbnailScale,
  hidden,
}: {
  video: Video;
  name: string;
  showThumbnails: boolean;
  thumbnailScale: string;
  hidden: boolean;
}) {
  if (showThumbnails && video.thumbnail) {
    return (
      <img
        src={video.thumbnail}
        alt={name}
        className={cn("absolute inset-0 h-full w-full", imageScaleClass(thumbnailScale), hidden && "opacity-0")}
        data-testid="video-thumbnail"
      />
    );
  }
  return (
    <div
      className={cn("absolute inset-0 flex items-center justify-center text-white/80", gradientFor(video.id))}
      data-testid="video-placeholder"
    >
      {fileKindIconLarge(fileKind(name))}
    </div>
  );
}

function ScrubPreview({
  sheet,
  geometry,
  pointer,
  duration,
  fill,
}: {
  sheet: string;
  geometry: SpriteGeometry;
  pointer: Pointer;
  duration: number;
  fill: boolean;
}) {
  const box = spritePreview(geometry, spriteFrameAt(geometry, pointer.fraction, duration), pointer.frame, fill);
  return (
    <div
      className="absolute bg-black bg-no-repeat"
      style={{
        left: box.left,
        top: box.top,
        width: box.width,
        height: box.height,
        backgroundImage: cssImage(sheet),
        backgroundSize: `${box.sheetWidth}px ${box.sheetHeight}px`,
        backgroundPosition: `${box.offsetX}px ${box.offsetY}px`,
      }}
      data-testid="scrub-preview"
    />
  );
}

function StateLayer({
  phase,
  label,
  errorMessage,
}: {
  phase: string;
  label: string;
  errorMessage: string | null | undefined;
}) {
  if (phase === "busy") {
    return (
      <div
        className="absolute inset-0 flex flex-col items-center justify-center gap-1 bg-black/50 text-[10px] text-white"
        data-testid="busy-layer"
      >
        <Loader2 size={16} className="animate-spin" />
        {label}
      </div>
    );
  }
  if (phase === "failed") {
    return (
      <div
        className="absolute inset-0 flex flex-col items-center justify-center gap-1 bg-black/60 px-2 text-center text-[10px] text-white"
        data-testid="failed-layer"
      >
        <AlertCircle size={16} className="text-red-500" />
        <span dir="auto" className="line-clamp-2">
          {errorMessage || "Processing failed"}
        </span>
      </div>
    );
  }
  return null;
}

function InfoLines({ video, name, showStatus }: { video: Video; name: string; showStatus: boolean }) {
  const badge = badgeOf(video);
  const size = readBytes(video.size);
  return (
    <div className="mt-1.5 min-w-0">
      <div className="flex items-center gap-1.5">
        {showStatus && <span title={badge.label} className={cn("h-1.5 w-1.5 shrink-0 rounded-full", badge.dotClass)} />}
        <span title={name} dir="auto" className="truncate text-[11px] font-medium">
          {name}
        </span>
      </div>
      <div className="truncate text-[10px] text-muted-foreground" data-testid="video-info">
        {size !== undefined && formatBytes(size)}
        {size !== undefined && video.updatedAt && " · "}
        {video.updatedAt && formatRelativeTime(video.updatedAt)}
        {showStatus && (
          <>
            {" · "}
            <span className={badge.textClass}>{badge.label}</span>
          </>
        )}
      </div>
    </div>
  );
}

const cardClass = (isSelected: boolean): string =>
  cn("group rounded-lg border bg-card p-2", isSelected && "border-orange-500/60 bg-orange-500/5");

function VideoCardView(props: VideoCardProps) {
  const {
    video,
    aspectRatio = "wide",
    thumbnailScale = "fill",
    showCardInfo = true,
    showThumbnails = true,
    showStatus = true,
    showScribing = true,
    isSelected = false,
  } = props;
  const [hovered, setHovered] = useState(false);
  const [pointer, setPointer] = useState<Pointer | null>(null);
  const name = displayNameOf(video);
  const phase = videoPhase(video.status);
  const geometry = video.thumbnailSprite ? spriteGeometry(video.thumbnailSpriteData, video.duration) : null;
  const sheet = geometry ? (video.thumbnailSprite ?? null) : null;
  const sheetLoaded = useSpriteSheet(sheet, hovered);
  const scrubbing = showScribing && hovered && pointer !== null && phase !== "busy" && phase !== "failed";
  const previewing = scrubbing && sheet !== null && geometry !== null && sheetLoaded;
  const duration = formatDuration(video.duration);

  const track = (event: MouseEvent<HTMLDivElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    setPointer({
      fraction: pointerFraction(event.clientX, rect.left, rect.width),
      frame: { width: rect.width, height: rect.height },
    });
  };

  return (
    <div className={cardClass(isSelected)} data-testid="video-card" data-selected={isSelected}>
      <div
        className={cn("relative w-full rounded-md bg-black", frameAspectClass(aspectRatio))}
        onMouseEnter={() => {
          setHovered(true);
        }}
        onMouseLeave={() => {
          setHovered(false);
          setPointer(null);
        }}
        onMouseMove={track}
        data-testid="video-frame"
      >
        <div className="absolute inset-0 overflow-hidden rounded-md">
          <Still
            video={video}
            name={name}
            showThumbnails={showThumbnails}
            thumbnailScale={thumbnailScale}
            hidden={previewing}
          />
          {previewing && (
            <ScrubPreview
              sheet={sheet}
              geometry={geometry}
              pointer={pointer}
              duration={video.duration ?? 0}
              fill={thumbnailScale === "fill"}
            />
          )}
          {scrubbing && (
            <div
              className="absolute inset-y-0 w-0.5 bg-white/80"
              style={{ left: `${pointer.fraction * 100}%` }}
              data-testid="scrub-line"
            />
          )}
          {/* Moves aside for the More options button, which takes the corner while shown. */}
          {duration !== "" && (
            <span className="absolute bottom-1 right-1 rounded bg-black/70 px-1 font-mono text-[9px] text-white group-focus-within:right-8 group-hover:right-8">
              {duration}
            </span>
          )}
          {(video.commentCount ?? 0) > 0 && (
            <span className="absolute bottom-1 left-1 flex items-center gap-0.5 text-[9px] text-white">
              <MessageCircle size={10} />
              {video.commentCount}
            </span>
          )}
          {(video.currentVersion ?? 0) > 1 && (
            <span className="absolute right-1 top-1 rounded bg-black/70 px-1 text-[9px] text-white">
              v{video.currentVersion}
            </span>
          )}
          <StateLayer phase={phase} label={badgeOf(video).label} errorMessage={video.errorMessage} />
        </div>
        <button
          type="button"
          aria-label={isSelected ? "Deselect" : "Select"}
          aria-pressed={isSelected}
          onMouseDown={(event) => {
            event.stopPropagation();
          }}
          onClick={(event) => {
            event.stopPropagation();
            props.onSelect(video);
          }}
          className={cn(
            "absolute left-1.5 top-1.5 flex h-5 w-5 items-center justify-center rounded border-2",
            isSelected
              ? "border-orange-500 bg-orange-500 text-white"
              : "border-white/60 bg-black/40 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100",
          )}
          data-testid="video-select"
        >
          {isSelected && <Check size={12} />}
        </button>
        <MoreOptionsMenu className="absolute bottom-1.5 right-1.5" iconSize={11} items={menuItems(props)} />
      </div>
      {showCardInfo && <InfoLines video={video} name={name} showStatus={showStatus} />}
    </div>
  );
}

// Grids hold hundreds of cards; a card draws again only when what it shows changes.
export const VideoCard = memo(VideoCardView);

// The card as a fast scroll first shows it: the same box, frame and lines,
// without the kind icon and the controls, which cost the most to lay out.
// Neither is seen unless the card is pointed at or focused, and the full
// card replaces this one within a few frames.
export const VideoCardSketch = memo(function VideoCardSketch({
  video,
  aspectRatio = "wide",
  thumbnailScale = "fill",
  showCardInfo = true,
  showThumbnails = true,
  isSelected = false,
}: VideoCardProps) {
  const name = displayNameOf(video);
  return (
    <div className={cardClass(isSelected)} data-testid="video-card-sketch" data-selected={isSelected}>
      {showThumbnails && video.thumbnail ? (
        <div className={cn("relative w-full overflow-hidden rounded-md bg-black", frameAspectClass(aspectRatio))}>
          <Still video={video} name={name} showThumbnails thumbnailScale={thumbnailScale} hidden={false} />
        </div>
      ) : (
        <div className={cn("w-full rounded-md", frameAspectClass(aspectRatio), gradientFor(video.id))} />
      )}
      {showCardInfo && (
        <div className="mt-1.5 min-w-0">
          <div title={name} dir="auto" className="truncate text-[11px] font-medium">
            {name}
          </div>
          <div className="text-[10px]">{"\u00a0"}</div>
        </div>
      )}
    </div>
  );
});
