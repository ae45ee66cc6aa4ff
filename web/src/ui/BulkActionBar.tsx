import { Check, Download, Minus, Trash2, X } from "lucide-react";
import { memo } from "react";
import { cn } from "../lib/cn";

export interface BulkActionBarProps {
  selectedCount: number;
  totalCount: number;
  allSelected: boolean;
  someSelected: boolean;
  onSelectAll: () => void;
  onClearSelection: () => void;
  onBulkDownload: () => void;
  onBulkDelete: () => void;
}

function SelectAllBox({
  allSelected,
  someSelected,
  onSelectAll,
}: Pick<BulkActionBarProps, "allSelected" | "someSelected" | "onSelectAll">) {
  const partly = someSelected && !allSelected;
  return (
    <button
      type="button"
      aria-label="Select all"
      aria-checked={allSelected ? true : partly ? "mixed" : false}
      role="checkbox"
      onClick={onSelectAll}
      className={cn(
        "flex h-4 w-4 items-center justify-center rounded border text-white",
        allSelected && "border-orange-500 bg-orange-500",
        partly && "border-orange-500/80 bg-orange-500/80",
        !allSelected && !partly && "hover:border-orange-500",
      )}
    >
      {allSelected && <Check size={11} />}
      {partly && <Minus size={11} />}
    </button>
  );
}

function BulkActionBarView(props: BulkActionBarProps) {
  return (
    <div className="flex h-10 shrink-0 items-center gap-2 border-b px-3 text-[11px]" data-testid="bulk-action-bar">
      <SelectAllBox allSelected={props.allSelected} someSelected={props.someSelected} onSelectAll={props.onSelectAll} />
      <span>
        {props.selectedCount} selected <span className="text-muted-foreground">of {props.totalCount}</span>
      </span>
      <span className="mx-1 h-4 w-px bg-border" />
      <button
        type="button"
        onClick={props.onBulkDownload}
        className="flex items-center gap-1 rounded px-1.5 py-0.5 hover:bg-muted"
      >
        <Download size={12} />
        Download
      </button>
      <button
        type="button"
        onClick={props.onBulkDelete}
        className="flex items-center gap-1 rounded px-1.5 py-0.5 text-destructive hover:bg-muted"
      >
        <Trash2 size={12} />
        Delete
      </button>
      <span className="flex-1" />
      <button
        type="button"
        title="Clear selection"
        aria-label="Clear selection"
        onClick={props.onClearSelection}
        className="rounded p-1 text-muted-foreground hover:bg-muted"
      >
        <X size={12} />
      </button>
    </div>
  );
}

export const BulkActionBar = memo(BulkActionBarView);
