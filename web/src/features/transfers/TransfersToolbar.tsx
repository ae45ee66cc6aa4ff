import { useEffect, useRef, type ReactNode } from "react";
import { cn } from "../../lib/cn";
import type { ToolbarAction } from "./toolbar-actions";

export function SelectAllBox({
  checked,
  indeterminate,
  onChange,
}: {
  checked: boolean;
  indeterminate: boolean;
  onChange: () => void;
}) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = indeterminate;
  }, [indeterminate]);
  return (
    <input
      ref={box}
      type="checkbox"
      aria-label="Select all"
      checked={checked}
      onChange={onChange}
      className="accent-orange-500"
    />
  );
}

// A button that is not offered keeps its place, unseen and out of reach.
function ToolbarButton({ icon, label, onClick, offered, className }: ToolbarAction) {
  return (
    <button
      type="button"
      disabled={!offered}
      aria-hidden={!offered || undefined}
      tabIndex={offered ? undefined : -1}
      onClick={() => {
        onClick();
      }}
      className={cn(
        "flex items-center gap-1 whitespace-nowrap rounded px-2 py-1 text-[11px] font-medium text-foreground hover:bg-muted",
        !offered && "invisible",
        className,
      )}
    >
      {icon}
      {label}
    </button>
  );
}

// Every button has a slot of its own that stays while it is not offered, so
// a button that comes or goes as transfers change never moves another under
// the pointer. The sets (the toolbar offers one at a time, or none) share one
// place and start at its left edge, so that each set's first buttons sit
// where the other's do.
export function TransfersToolbar({
  box,
  caption,
  sets,
  shown,
}: {
  box: ReactNode;
  caption: string;
  sets: ToolbarAction[][];
  shown: number | null;
}) {
  return (
    <div className="flex h-9 shrink-0 items-center gap-2 border-b px-4" data-testid="transfers-toolbar">
      {box}
      <span className="text-[10px] font-semibold uppercase tracking-wider text-muted-foreground">{caption}</span>
      <div className="ml-auto grid">
        {sets.map((set, index) => (
          // A set that is not shown lies over the other one: unseen, it lets
          // the pointer through.
          <div
            key={index}
            aria-hidden={index !== shown || undefined}
            className={cn("col-start-1 row-start-1 flex items-center gap-1", index !== shown && "invisible")}
          >
            {set.map((action) => (
              <ToolbarButton key={action.label} {...action} offered={action.offered && index === shown} />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
