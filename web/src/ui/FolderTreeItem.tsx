import { ChevronDown, ChevronRight, Download, Folder, FolderOpen, Loader2 } from "lucide-react";
import { memo, type MouseEvent, type ReactNode } from "react";
import type { FolderNode } from "../api/records";
import { cn } from "../lib/cn";

export interface FolderClickKeys {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface FolderTreeItemProps {
  folder: FolderNode;
  depth: number;
  activeFolderId: string | null;
  expandedIds: ReadonlySet<string>;
  selectedIds: ReadonlySet<string>;
  isDragging: boolean;
  isPreparing: boolean;
  onSelect: (id: string) => void;
  onToggleExpand: (id: string) => void;
  onDownload: (folder: FolderNode) => void;
  onFolderClick: (id: string, keys: FolderClickKeys) => void;
  onDragStart: (id: string) => void;
  onDragEnter: (id: string) => void;
  onDragEnd: () => void;
}

// The row's own controls act alone: neither their press nor their click may
// start a drag, select or open the folder.
const alone = (event: MouseEvent) => {
  event.stopPropagation();
};

function rowLook(id: string, activeFolderId: string | null, selectedIds: ReadonlySet<string>): string {
  if (selectedIds.has(id)) return "bg-orange-500/15 font-medium text-orange-500 ring-1 ring-orange-500/30";
  if (id === activeFolderId) return "bg-orange-500/10 text-orange-500";
  return "text-muted-foreground hover:bg-muted/60";
}

function Expander({ open, onToggle }: { open: boolean; onToggle: () => void }): ReactNode {
  return (
    <button
      type="button"
      aria-label={open ? "Collapse" : "Expand"}
      className="flex h-4 w-4 shrink-0 items-center justify-center"
      onMouseDown={alone}
      onClick={(event) => {
        alone(event);
        onToggle();
      }}
    >
      {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
    </button>
  );
}

function FolderTreeItemView(props: FolderTreeItemProps) {
  const { folder, depth, activeFolderId, expandedIds, selectedIds, isDragging, isPreparing } = props;
  const children = folder.children ?? [];
  const hasChildren = children.length > 0;
  const expanded = hasChildren && expandedIds.has(folder.id);
  const FolderIcon = expanded ? FolderOpen : Folder;
  return (
    <>
      <div
        role="treeitem"
        tabIndex={0}
        aria-selected={selectedIds.has(folder.id)}
        aria-expanded={hasChildren ? expanded : undefined}
        className={cn(
          "group flex cursor-pointer select-none items-center gap-1 rounded py-1 pr-1.5 text-[12px] outline-none focus-visible:ring-1 focus-visible:ring-orange-500",
          rowLook(folder.id, activeFolderId, selectedIds),
        )}
        style={{ paddingLeft: depth * 10 + 6 }}
        onMouseDown={(event) => {
          if (event.button === 0) props.onDragStart(folder.id);
        }}
        onClick={(event) => {
          event.preventDefault();
          props.onFolderClick(folder.id, { shiftKey: event.shiftKey, ctrlKey: event.ctrlKey, metaKey: event.metaKey });
        }}
        onMouseEnter={() => {
          if (isDragging) props.onDragEnter(folder.id);
        }}
        onMouseUp={props.onDragEnd}
        onKeyDown={(event) => {
          // Enter on the expander or the download button is theirs alone.
          if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
          event.preventDefault();
          props.onSelect(folder.id);
        }}
        data-testid="folder-row"
      >
        {hasChildren ? (
          <Expander
            open={expanded}
            onToggle={() => {
              props.onToggleExpand(folder.id);
            }}
          />
        ) : (
          <span className="w-4 shrink-0" />
        )}
        <FolderIcon size={13} className="shrink-0" />
        <span dir="auto" className="min-w-0 flex-1 truncate">
          {folder.name}
        </span>
        <span className="invisible flex items-center gap-1 group-focus-within:visible group-hover:visible">
          <button
            type="button"
            title="Download Folder"
            disabled={isPreparing}
            onMouseDown={alone}
            onClick={(event) => {
              alone(event);
              props.onDownload(folder);
            }}
            className="flex h-4 w-4 items-center justify-center disabled:opacity-50"
          >
            {isPreparing ? <Loader2 size={11} className="animate-spin" /> : <Download size={11} />}
          </button>
          {(folder.videoCount ?? 0) > 0 && <span className="font-mono text-[10px]">{folder.videoCount}</span>}
        </span>
      </div>
      {expanded &&
        children.map((child) => <FolderTreeItem key={child.id} {...props} folder={child} depth={depth + 1} />)}
    </>
  );
}

// The tree draws again on every selection change; rows whose arguments stay
// the same are skipped.
export const FolderTreeItem = memo(FolderTreeItemView);
