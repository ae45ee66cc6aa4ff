import { FolderOpen, Pause, Play, RotateCcw, ShieldCheck, XCircle } from "lucide-react";
import { cn } from "../lib/cn";
import { IconButton } from "./IconButton";
import { progressBarClass, rowDetail, statusLook } from "./transfer-status";

export interface TransferRowProps {
  label: string;
  sub: string;
  progress: number;
  status: string;
  error?: string | undefined;
  speed?: number | undefined;
  eta?: number | undefined;
  isSelected: boolean;
  showCheckbox: boolean;
  // A button is drawn only for a callback that is given.
  onPlay?: (() => void) | undefined;
  onPause?: (() => void) | undefined;
  onRetry?: (() => void) | undefined;
  onRemove?: (() => void) | undefined;
  onOpenFolder?: (() => void) | undefined;
  onVerify?: (() => void) | undefined;
  onToggleSelect?: (() => void) | undefined;
}

// The panel's rows also brighten the icon on hover.
function RowButton({ className, ...props }: Parameters<typeof IconButton>[0]) {
  return <IconButton {...props} className={cn("hover:text-foreground", className)} />;
}

function RowButtons({ onOpenFolder, onVerify, onPause, onPlay, onRetry, onRemove }: TransferRowProps) {
  return (
    <div className="flex shrink-0 items-center gap-0.5">
      {onOpenFolder && (
        <RowButton title="Open folder" onClick={onOpenFolder}>
          <FolderOpen size={12} />
        </RowButton>
      )}
      {onVerify && (
        <RowButton title="Verify download" onClick={onVerify} className="hover:text-blue-500">
          <ShieldCheck size={12} />
        </RowButton>
      )}
      {onPause ? (
        <RowButton title="Pause" onClick={onPause} className="text-orange-500 hover:text-orange-500">
          <Pause size={12} fill="currentColor" />
        </RowButton>
      ) : (
        onPlay && (
          <RowButton title="Start" onClick={onPlay}>
            <Play size={12} fill="currentColor" />
          </RowButton>
        )
      )}
      {onRetry && (
        <RowButton title="Retry" onClick={onRetry}>
          <RotateCcw size={12} />
        </RowButton>
      )}
      {onRemove && (
        <RowButton title="Remove" onClick={onRemove} className="hover:text-destructive">
          <XCircle size={12} />
        </RowButton>
      )}
    </div>
  );
}

function StatusLine({ status, error, speed, eta }: Pick<TransferRowProps, "status" | "error" | "speed" | "eta">) {
  const look = statusLook(status);
  const detail = rowDetail(status, error, speed, eta);
  return (
    <div className="flex min-w-0 items-center gap-1 text-[9px]" data-testid="transfer-status">
      <span className={cn("shrink-0 font-semibold uppercase", look.className)}>{look.word}</span>
      {detail && (
        <>
          <span className="shrink-0 text-muted-foreground/50">·</span>
          <span className={cn("min-w-0", detail.className)} data-testid="transfer-detail">
            {detail.text}
          </span>
        </>
      )}
    </div>
  );
}

// One upload or download in the transfers panel: what to show arrives ready
// made, and each action is a callback of its own.
export function TransferRow(props: TransferRowProps) {
  const { label, sub, progress, status, isSelected, showCheckbox, onToggleSelect } = props;
  return (
    <div
      className={cn(
        // Thousands of rows may be listed; the web view lays out only those in sight.
        "flex min-h-16 flex-col justify-center gap-1 rounded-lg border bg-card px-3 py-2 [contain-intrinsic-size:auto_64px] [content-visibility:auto]",
        status === "failed" && "border-destructive/30",
        isSelected && "border-orange-500/60 bg-orange-500/[0.03]",
      )}
      data-testid="transfer-row"
    >
      <div className="flex items-center gap-2">
        {showCheckbox && (
          <input
            type="checkbox"
            aria-label={`Select ${label}`}
            checked={isSelected}
            onChange={() => onToggleSelect?.()}
            className="accent-orange-500"
          />
        )}
        <span title={label} dir="auto" className="min-w-0 flex-1 truncate text-[11px] font-medium">
          {label}
        </span>
        <RowButtons {...props} />
      </div>
      <StatusLine status={status} error={props.error} speed={props.speed} eta={props.eta} />
      <div className="h-1 overflow-hidden rounded-full bg-muted">
        <div
          className={cn("h-full rounded-full transition-[width] duration-500", progressBarClass(status))}
          style={{ width: `${Math.min(100, Math.max(0, progress))}%` }}
          data-testid="transfer-progress"
        />
      </div>
      <div className="flex items-center justify-between gap-2 text-[10px] text-muted-foreground">
        <span className="truncate" data-testid="transfer-sub">
          {sub}
        </span>
        {progress > 0 && <span className="shrink-0 font-mono">{Math.round(progress)}%</span>}
      </div>
    </div>
  );
}
