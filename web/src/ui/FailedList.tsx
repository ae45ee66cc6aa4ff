import { AlertCircle, RotateCw } from "lucide-react";
import { cn } from "../lib/cn";

export interface FailedListProps {
  title: string;
  failure: string;
  onRetry: () => void;
  // The narrow form for the folder sidebar.
  compact?: boolean;
}

// A list that could not be read: said as such, never drawn as an empty one.
export function FailedList({ title, failure, onRetry, compact = false }: FailedListProps) {
  return (
    <div
      role="alert"
      className={cn("flex flex-col items-center justify-center gap-2 text-center", compact ? "px-2 py-4" : "h-64")}
      data-testid="failed-list"
    >
      {!compact && (
        <div className="flex h-14 w-14 items-center justify-center rounded-xl border bg-muted text-destructive">
          <AlertCircle size={22} />
        </div>
      )}
      <div className={cn("font-medium", compact ? "text-[11px]" : "text-[14px]")}>{title}</div>
      <div className="max-w-md break-words text-[11px] text-muted-foreground" data-testid="failed-list-reason">
        {failure}
      </div>
      <button
        type="button"
        onClick={onRetry}
        className="flex items-center gap-1 rounded-md border px-2.5 py-1 text-[11px] hover:bg-muted"
      >
        <RotateCw size={11} />
        Try Again
      </button>
    </div>
  );
}
