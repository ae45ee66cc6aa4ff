import { Download, FileStack, Loader2, Trash2, X } from "lucide-react";
import { useMemo } from "react";
import type { FolderNode } from "../../api/records";
import { cn } from "../../lib/cn";
import type { LibraryStore } from "../../library/library-store";
import { FailedList } from "../../ui/FailedList";
import { FolderTreeItem } from "../../ui/FolderTreeItem";
import { useStore } from "../use-store";
import type { ProjectViewStore } from "./project-view-store";
import { useColumnResize } from "./use-column-resize";
import { animatedScrollBox } from "../../ui/scroll-box";

export interface FolderTreeProps {
  store: ProjectViewStore;
  library: LibraryStore;
  preparingDownload: boolean;
  onDownloadFolder: (folder: FolderNode) => void;
  onDownloadProject: () => void;
  onDownloadSelectedFolders: (ids: readonly string[]) => unknown;
}

function SidebarHeader({
  store,
  preparingDownload,
  onDownloadProject,
  onDownloadSelectedFolders,
}: Omit<FolderTreeProps, "library" | "onDownloadFolder">) {
  const count = useStore(store).folders.selected.length;
  const download = () => {
    if (count > 0) void store.downloadSelectedFolders(onDownloadSelectedFolders);
    else onDownloadProject();
  };
  return (
    <div className="flex h-9 shrink-0 items-center justify-between px-3">
      <span
        className={cn(
          "text-[10px] font-medium uppercase tracking-wider",
          count > 0 ? "text-orange-500" : "text-muted-foreground",
        )}
      >
        {count > 0 ? `${count} Folders` : "Folders"}
      </span>
      <span className="flex items-center gap-1 text-muted-foreground">
        {count > 0 && (
          <>
            <button
              type="button"
              title="Delete Selected Folders"
              onClick={store.askDeleteSelectedFolders}
              className="rounded p-1 hover:bg-muted hover:text-destructive"
            >
              <Trash2 size={12} />
            </button>
            <button
              type="button"
              title="Clear Selection"
              onClick={store.clearFolderSelection}
              className="rounded p-1 hover:bg-muted"
            >
              <X size={12} />
            </button>
          </>
        )}
        <button
          type="button"
          title={count > 0 ? "Download Selected Folders" : "Download All Files"}
          disabled={preparingDownload}
          onClick={download}
          className="rounded p-1 hover:bg-muted disabled:opacity-50"
        >
          {preparingDownload ? <Loader2 size={12} className="animate-spin" /> : <Download size={12} />}
        </button>
      </span>
    </div>
  );
}

export function FolderTree(props: FolderTreeProps) {
  const { store, library, preparingDownload, onDownloadFolder } = props;
  const { sidebarWidth, expandedFolderIds, folders } = useStore(store);
  const { folderTree, foldersLoading, foldersFailure, currentFolderId, currentProject } = useStore(library);
  const selectedIds = useMemo(() => new Set(folders.selected), [folders.selected]);
  const startResize = useColumnResize(store.setSidebarWidth);
  return (
    <aside
      className="relative flex shrink-0 flex-col border-r bg-muted/20"
      style={{ width: sidebarWidth }}
      data-testid="folder-tree"
    >
      <SidebarHeader {...props} />
      <div
        role="tree"
        className={cn("min-h-0 flex-1 overflow-auto px-1.5 pb-2", animatedScrollBox)}
        onMouseUp={store.endFolderDrag}
        onMouseLeave={store.endFolderDrag}
      >
        <button
          type="button"
          onClick={() => {
            store.openFolder(null);
          }}
          className={cn(
            "flex w-full items-center gap-1.5 rounded px-1.5 py-1 text-left text-[12px]",
            currentFolderId === null ? "bg-orange-500/10 text-orange-500" : "text-muted-foreground hover:bg-muted/60",
          )}
        >
          <FileStack size={13} />
          All Files
        </button>
        {foldersLoading ? (
          <Loader2 size={14} className="mx-auto mt-3 animate-spin text-muted-foreground" />
        ) : foldersFailure !== null ? (
          <FailedList
            compact
            title="Failed to fetch folders"
            failure={foldersFailure}
            onRetry={() => {
              if (currentProject) void library.fetchFolders(currentProject.id);
            }}
          />
        ) : (
          folderTree.map((folder) => (
            <FolderTreeItem
              key={folder.id}
              folder={folder}
              depth={0}
              activeFolderId={currentFolderId}
              expandedIds={expandedFolderIds}
              selectedIds={selectedIds}
              isDragging={folders.dragging}
              isPreparing={preparingDownload}
              onSelect={store.openFolder}
              onToggleExpand={store.toggleFolderExpanded}
              onDownload={onDownloadFolder}
              onFolderClick={store.handleFolderClick}
              onDragStart={store.startFolderDrag}
              onDragEnter={store.extendFolderDrag}
              onDragEnd={store.endFolderDrag}
            />
          ))
        )}
      </div>
      <div
        role="separator"
        aria-orientation="vertical"
        onMouseDown={(event) => {
          event.preventDefault();
          startResize();
        }}
        className="absolute inset-y-0 right-0 w-1 cursor-col-resize hover:bg-orange-500"
        data-testid="sidebar-resize"
      />
    </aside>
  );
}
