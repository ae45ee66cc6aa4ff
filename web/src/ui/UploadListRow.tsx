import { AlertCircle, Clock, Loader2, Pause, Play, RotateCcw, Upload, X } from "lucide-react";
import { memo } from "react";
import { cn } from "../lib/cn";
import { formatBytes } from "../lib/format";
import type { UploadItem } from "../transfers/types";
import { IconButton } from "./IconButton";
import { listColumns } from "./list-columns";
import { uploadActionOf, uploadProgressValue } from "./upload-view";

export interface UploadListRowProps {
  item: UploadItem;
  // Each is handed the row's item, so that one callback serves every row.
  onPause: (item: UploadItem) => void;
  onResume: (item: UploadItem) => void;
  onRetry: (item: UploadItem) => void;
  onRemove: (item: UploadItem) => void;
}

function rowTint(status: string): string {
  if (status === "failed") return "border-red-500/40 bg-red-500/5";
  if (status === "paused" || status === "unconfirmed") return "border-amber-500/40 bg-amber-500/5";
  if (status === "uploading" || status === "pending") return "border-blue-500/40 bg-blue-500/5";
  return "border-transparent";
}

function Tile({ status }: { status: string }) {
  const icon =
    status === "uploading" ? (
      <Upload size={14} className="text-blue-400" />
    ) : status === "paused" ? (
      <Pause size={14} className="text-amber-400" />
    ) : status === "failed" ? (
      <AlertCircle size={14} className="text-red-400" />
    ) : status === "unconfirmed" ? (
      <AlertCircle size={14} className="text-amber-400" />
    ) : status === "processing" ? (
      <Loader2 size={14} className="animate-spin text-amber-400" />
    ) : (
      <Clock size={14} className="text-muted-foreground" />
    );
  return (
    <span className="flex h-8 w-8 items-center justify-center rounded bg-muted" data-testid="upload-row-tile">
      {icon}
    </span>
  );
}

function pill(item: UploadItem): { text: string; className: string } {
  const value = uploadProgressValue(item);
  switch (item.status) {
    case "uploading":
      return { text: `${value}%`, className: "bg-blue-500/15 text-blue-500" };
    case "paused":
      return { text: `Paused ${value}%`, className: "bg-amber-500/15 text-amber-500" };
    case "processing":
      return { text: "Processing", className: "bg-amber-500/15 text-amber-500" };
    case "failed":
      return { text: "Failed", className: "bg-red-500/15 text-red-500" };
    case "unconfirmed":
      return { text: "Not confirmed", className: "bg-amber-500/15 text-amber-500" };
    default:
      return { text: "Queued", className: "bg-amber-500/15 text-amber-500" };
  }
}

function StatusCell({ item }: { item: UploadItem }) {
  const paused = item.status === "paused";
  const { text, className } = pill(item);
  return (
    <span className="flex items-center gap-1.5">
      {(item.status === "uploading" || paused) && (
        <span className="h-1 w-16 overflow-hidden rounded-full bg-muted">
          <span
            className={cn("block h-full transition-[width] duration-500", paused ? "bg-amber-500" : "bg-blue-500")}
            style={{ width: `${uploadProgressValue(item)}%` }}
            data-testid="upload-row-progress"
          />
        </span>
      )}
      <span
        title={item.error}
        className={cn("whitespace-nowrap rounded-full px-1.5 py-0.5 text-[9px]", className)}
        data-testid="upload-row-pill"
      >
        {text}
      </span>
    </span>
  );
}

// An unfinished upload in the project's list, ahead of the video rows.
function UploadListRowView({ item, onPause, onResume, onRetry, onRemove }: UploadListRowProps) {
  const action = uploadActionOf(item.status);
  return (
    <div className={cn(listColumns, "rounded-md border px-2 py-1.5", rowTint(item.status))} data-testid="upload-row">
      <span />
      <Tile status={item.status} />
      <span title={item.fileName} dir="auto" className="truncate text-[14px] font-medium">
        {item.fileName}
      </span>
      <span className="font-mono text-[11px] text-muted-foreground">{formatBytes(item.fileSize)}</span>
      <StatusCell item={item} />
      <span className="flex items-center gap-0.5">
        {action === "retry" && (
          <IconButton
            title="Retry"
            onClick={() => {
              onRetry(item);
            }}
          >
            <RotateCcw size={12} />
          </IconButton>
        )}
        {action === "resume" && (
          <IconButton
            title="Resume"
            onClick={() => {
              onResume(item);
            }}
            className="text-green-500"
          >
            <Play size={12} />
          </IconButton>
        )}
        {action === "pause" && (
          <IconButton
            title="Pause"
            onClick={() => {
              onPause(item);
            }}
            className="text-amber-500"
          >
            <Pause size={12} />
          </IconButton>
        )}
        <IconButton
          title="Remove"
          onClick={() => {
            onRemove(item);
          }}
        >
          <X size={12} />
        </IconButton>
      </span>
    </div>
  );
}

export const UploadListRow = memo(UploadListRowView);
