import { Clock, ExternalLink } from "lucide-react";
import { cn } from "../../lib/cn";
import { formatDuration } from "../../lib/format";

export interface DeviceCodePanelProps {
  userCode: string;
  secondsLeft: number;
  onReopen: () => void;
  onCancel: () => void;
}

// No time left reads 0:00 here, where a duration badge would show nothing.
const remaining = (secondsLeft: number): string => formatDuration(secondsLeft) || "0:00";

// One box per character as the user reads it, a combined character included.
// The boxes share the card's width on one line, each narrower than its full
// width when the code is too long for that.
const characters = (text: string): string[] =>
  Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text), (part) => part.segment);

const buttonClasses =
  "flex h-9 flex-1 items-center justify-center gap-1.5 rounded-md text-sm font-medium transition-colors";

export function DeviceCodePanel({ userCode, secondsLeft, onReopen, onCancel }: DeviceCodePanelProps) {
  return (
    <div className="flex flex-col items-center gap-4">
      <p className="text-xs font-medium uppercase tracking-wide text-muted-foreground">Verification Code</p>
      <div role="group" aria-label="User code" className="flex w-full justify-center gap-1.5">
        {characters(userCode).map((character, index) => (
          <span
            key={index}
            className={cn(
              "flex h-11 min-w-0 max-w-9 flex-1 items-center justify-center rounded-md border border-border bg-background",
              "font-mono text-2xl font-semibold text-orange-500",
            )}
          >
            {character}
          </span>
        ))}
      </div>
      <div className="flex flex-col items-center gap-1 text-xs text-muted-foreground">
        <p className="flex items-center gap-1.5">
          <Clock size={12} />
          <span>{`${remaining(secondsLeft)} remaining`}</span>
        </p>
        <p>Waiting for browser approval</p>
      </div>
      <div className="flex w-full gap-2">
        <button
          type="button"
          onClick={onReopen}
          className={cn(buttonClasses, "bg-orange-500 text-white hover:bg-orange-600")}
        >
          <ExternalLink size={14} />
          {" Open browser"}
        </button>
        <button
          type="button"
          onClick={onCancel}
          className={cn(buttonClasses, "border border-border bg-secondary text-secondary-foreground hover:bg-muted")}
        >
          Cancel
        </button>
      </div>
    </div>
  );
}
