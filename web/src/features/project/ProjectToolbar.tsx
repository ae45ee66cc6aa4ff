import { ChevronDown, Film, Folder, PanelLeft, PanelLeftClose, Plus } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../lib/cn";
import type { SettingsStore } from "../../settings/settings-store";
import { HoverMenu } from "../../ui/HoverMenu";
import { SearchField } from "../../ui/SearchField";
import { FilterRow, ViewControls } from "../../ui/ViewControls";
import { useStore } from "../use-store";
import { openPageDialog, type SortOrder, type ViewStore } from "../view-state";
import type { ProjectViewStore } from "./project-view-store";
import { videoStatusChoices } from "./video-filter";

export interface ProjectToolbarProps {
  store: ProjectViewStore;
  settings: SettingsStore;
  view: ViewStore;
  onUploadFiles: () => void;
  onUploadFolder: () => void;
}

function MenuEntry({ icon, label, onClick }: { icon: ReactNode; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={onClick}
      className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-[11px] hover:bg-muted"
    >
      {icon}
      {label}
    </button>
  );
}

function UploadMenu({
  view,
  onUploadFiles,
  onUploadFolder,
}: Pick<ProjectToolbarProps, "view" | "onUploadFiles" | "onUploadFolder">) {
  return (
    <HoverMenu
      testId="upload-menu"
      buttonClassName="flex items-center gap-1 rounded-md bg-orange-500 px-2.5 py-1 text-[11px] font-medium text-white hover:bg-orange-600"
      button={
        <>
          <Plus size={12} />
          Upload
          <ChevronDown size={11} />
        </>
      }
      panelClassName="absolute right-0 top-full z-[100] pt-1"
    >
      <div role="menu" className="shadow-strong w-36 rounded-md border bg-popover p-1">
        <MenuEntry
          icon={<Folder size={12} />}
          label="New Folder"
          onClick={() => {
            openPageDialog(view, { kind: "newFolder" });
          }}
        />
        <div className="my-1 h-px bg-border" />
        <MenuEntry icon={<Film size={12} />} label="Upload Files" onClick={onUploadFiles} />
        <MenuEntry icon={<Folder size={12} />} label="Upload Folder" onClick={onUploadFolder} />
      </div>
    </HoverMenu>
  );
}

export function ProjectToolbar({ store, settings, view, onUploadFiles, onUploadFolder }: ProjectToolbarProps) {
  const options = useStore(settings);
  const viewState = useStore(view);
  const { videoSearch, videoStatusFilter } = useStore(store);
  const SidebarIcon = options.showSidebar ? PanelLeftClose : PanelLeft;
  return (
    <div className="flex min-h-[44px] shrink-0 flex-wrap items-center justify-between gap-2 border-b px-4">
      <div className="flex items-center gap-3">
        <button
          type="button"
          title="Toggle Sidebar"
          aria-pressed={options.showSidebar}
          onClick={() => {
            settings.setViewOptions({ showSidebar: !options.showSidebar });
          }}
          className={cn(
            "flex h-7 w-7 items-center justify-center rounded-md text-muted-foreground hover:text-foreground",
            options.showSidebar && "text-orange-500 hover:text-orange-500",
          )}
        >
          <SidebarIcon size={14} />
        </button>
        <ViewControls
          {...options}
          viewMode={viewState.viewMode}
          filtersOpen={viewState.filtersOpen}
          onViewMode={(viewMode) => {
            view.update({ viewMode });
          }}
          onCardOptions={settings.setViewOptions}
          onToggleFilters={() => {
            view.update({ filtersOpen: !viewState.filtersOpen });
          }}
        />
        {viewState.filtersOpen && (
          <FilterRow
            statusChoices={videoStatusChoices}
            status={videoStatusFilter}
            onStatus={store.setVideoStatusFilter}
            sortOrder={viewState.sortOrder}
            onSortOrder={(sortOrder) => {
              view.update({ sortOrder: sortOrder as SortOrder });
            }}
          />
        )}
      </div>
      <div className="flex items-center gap-2">
        <SearchField placeholder="Search videos…" value={videoSearch} onChange={store.setVideoSearch} />
        <UploadMenu view={view} onUploadFiles={onUploadFiles} onUploadFolder={onUploadFolder} />
      </div>
    </div>
  );
}
