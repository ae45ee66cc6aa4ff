import { AlertCircle, Loader2, Pause, Play, RotateCcw } from "lucide-react";
import { memo, useState, type MouseEvent, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { formatBytes, formatEta } from "../lib/format";
import type { UploadItem } from "../transfers/types";
import { frameAspectClass } from "./frame";
import { confirmedBytes, uploadActionOf, uploadProgressValue } from "./upload-view";

export interface UploadCardProps {
  item: UploadItem;
  aspectRatio?: string;
  showCardInfo?: boolean;
  // Each is handed the card's item, so that one callback serves every card.
  onPause: (item: UploadItem) => void;
  onResume: (item: UploadItem) => void;
  onRetry: (item: UploadItem) => void;
}

function FrameCentre({ item }: { item: UploadItem }) {
  switch (item.status) {
    case "failed":
      return (
        <>
          <AlertCircle size={24} className="text-red-400" />
          <span className="line-clamp-2">{item.error || "Error"}</span>
        </>
      );
    case "unconfirmed":
      return (
        <>
          <AlertCircle size={24} className="text-amber-400" />
          <span className="line-clamp-3">{item.error || "Not confirmed"}</span>
        </>
      );
    case "processing":
      return (
        <>
          <Loader2 size={18} className="animate-spin text-amber-400" />
          <span>Processing</span>
        </>
      );
    case "paused":
      return (
        <>
          <Pause size={18} />
          <span>{`Paused (${item.chunksCompleted}/${item.totalChunks})`}</span>
        </>
      );
    case "uploading": {
      const speed = item.speed ?? 0;
      if (speed <= 0) return <span>Starting...</span>;
      return (
        <>
          <span className="font-mono">{`${formatBytes(speed)}/s`}</span>
          {item.eta !== undefined && item.eta > 0 && <span className="font-mono">{`${formatEta(item.eta)} left`}</span>}
        </>
      );
    }
    case "pending":
      return <span>Queued</span>;
    default:
      return null;
  }
}

function FrameButton({
  label,
  title,
  onClick,
  children,
}: {
  label: string;
  title?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  const press = (event: MouseEvent) => {
    event.stopPropagation();
    onClick();
  };
  return (
    <button
      type="button"
      title={title}
      aria-label={label}
      onClick={press}
      onMouseDown={(event) => {
        event.stopPropagation();
      }}
      className="flex h-6 w-6 items-center justify-center rounded bg-black/60 text-white hover:bg-black/80"
    >
      {children}
    </button>
  );
}

function FrameButtons({
  item,
  hovered,
  onPause,
  onResume,
  onRetry,
}: Omit<UploadCardProps, "aspectRatio" | "showCardInfo"> & { hovered: boolean }) {
  const action = uploadActionOf(item.status);
  // Resuming is offered whether or not the pointer is over the card.
  const shown = action === "resume" || (hovered && action !== undefined);
  return (
    <div className="absolute right-1.5 top-1.5 flex gap-1">
      {shown && action === "pause" && (
        <FrameButton
          label="Pause upload"
          title="Pause upload"
          onClick={() => {
            onPause(item);
          }}
        >
          <Pause size={12} />
        </FrameButton>
      )}
      {shown && action === "resume" && (
        <FrameButton
          label="Resume upload"
          title="Resume upload"
          onClick={() => {
            onResume(item);
          }}
        >
          <Play size={12} />
        </FrameButton>
      )}
      {shown && action === "retry" && (
        <FrameButton
          label="Retry upload"
          onClick={() => {
            onRetry(item);
          }}
        >
          <RotateCcw size={12} />
        </FrameButton>
      )}
    </div>
  );
}

const dotClass: Record<string, string> = {
  failed: "bg-red-500",
  unconfirmed: "bg-amber-500",
  processing: "animate-pulse bg-amber-500",
  uploading: "animate-pulse bg-blue-500",
};

const infoWord: Record<string, { word: string; className: string }> = {
  processing: { word: "Processing", className: "text-amber-500" },
  paused: { word: "Paused", className: "text-muted-foreground" },
  failed: { word: "Failed", className: "text-red-400" },
  unconfirmed: { word: "Not confirmed", className: "text-amber-500" },
  uploading: { word: "Uploading", className: "text-muted-foreground" },
};

function CardInfo({ item }: { item: UploadItem }) {
  const word = infoWord[item.status] ?? { word: "Queued", className: "text-muted-foreground" };
  const size =
    item.status === "uploading"
      ? `${formatBytes(confirmedBytes(item))} / ${formatBytes(item.fileSize)}`
      : formatBytes(item.fileSize);
  return (
    <div className="mt-1.5 min-w-0">
      <div className="flex items-center gap-1.5">
        <span
          className={cn("h-1.5 w-1.5 shrink-0 rounded-full", dotClass[item.status] ?? "bg-muted-foreground")}
          data-testid="upload-dot"
        />
        <span title={item.fileName} dir="auto" className="truncate text-[11px] font-medium">
          {item.fileName}
        </span>
      </div>
      <div className="flex items-center justify-between gap-2 text-[10px] text-muted-foreground">
        <span className="truncate font-mono" data-testid="upload-card-size">
          {size}
        </span>
        <span className={cn("shrink-0", word.className)} data-testid="upload-card-word">
          {word.word}
        </span>
      </div>
    </div>
  );
}

function cardTint(status: string): string {
  if (status === "failed") return "border-red-500/40 bg-red-500/5";
  if (status === "unconfirmed") return "border-amber-500/40 bg-amber-500/5";
  if (status === "uploading" || status === "pending") return "border-blue-500/40 bg-blue-500/5";
  return "border-border/50";
}

// An unfinished upload in the project's grid, ahead of the video cards.
function UploadCardView({
  item,
  aspectRatio = "wide",
  showCardInfo = true,
  onPause,
  onResume,
  onRetry,
}: UploadCardProps) {
  const [hovered, setHovered] = useState(false);
  const running = item.status === "uploading" || item.status === "paused";
  return (
    <div
      className={cn("rounded-lg border p-2", cardTint(item.status))}
      onMouseEnter={() => {
        setHovered(true);
      }}
      onMouseLeave={() => {
        setHovered(false);
      }}
      data-testid="upload-card"
    >
      <div className={cn("relative overflow-hidden rounded-md bg-black/90", frameAspectClass(aspectRatio))}>
        <div
          className="absolute inset-0 flex flex-col items-center justify-center gap-1 px-2 text-center text-[10px] text-white"
          data-testid="upload-card-centre"
        >
          <FrameCentre item={item} />
        </div>
        {running && (
          <div className="absolute inset-x-0 bottom-0 h-1 bg-white/10">
            <div
              className={cn(
                "h-full transition-[width] duration-500",
                item.status === "paused" ? "bg-amber-500" : "bg-blue-500",
              )}
              style={{ width: `${uploadProgressValue(item)}%` }}
              data-testid="upload-card-progress"
            />
          </div>
        )}
        <FrameButtons item={item} hovered={hovered} onPause={onPause} onResume={onResume} onRetry={onRetry} />
      </div>
      {showCardInfo && <CardInfo item={item} />}
    </div>
  );
}

export const UploadCard = memo(UploadCardView);
