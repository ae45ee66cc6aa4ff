import { useEffect, useRef, type ReactNode } from "react";
import { cn } from "../../lib/cn";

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

export function ToolbarButton({
  icon,
  label,
  onClick,
  className,
}: {
  icon: ReactNode;
  label: string;
  onClick: () => unknown;
  className?: string;
}) {
  return (
    <button
      type="button"
      onClick={() => {
        onClick();
      }}
      className={cn(
        "flex items-center gap-1 rounded px-2 py-1 text-[11px] font-medium text-foreground hover:bg-muted",
        className,
      )}
    >
      {icon}
      {label}
    </button>
  );
}

export function TransfersToolbar({ box, caption, children }: { box: ReactNode; caption: string; children: ReactNode }) {
  return (
    <div className="flex h-9 shrink-0 items-center gap-2 border-b px-4" data-testid="transfers-toolbar">
      {box}
      <span className="text-[10px] font-semibold uppercase tracking-wider text-muted-foreground">{caption}</span>
      <div className="ml-auto flex items-center gap-1">{children}</div>
    </div>
  );
}
