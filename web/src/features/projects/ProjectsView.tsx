import { Building2, ChevronRight, FolderOpen, Loader2, Plus } from "lucide-react";
import { useMemo } from "react";
import type { Project } from "../../api/records";
import { formatLocalDate } from "../../lib/format";
import { gradientFor } from "../../lib/gradient";
import type { Settings, ViewOptions } from "../../settings/settings-store";
import { EmptyState } from "../../ui/EmptyState";
import { FailedList } from "../../ui/FailedList";
import { ProjectCard } from "../../ui/ProjectCard";
import { ProjectGridSkeleton } from "../../ui/Skeletons";
import { SearchField } from "../../ui/SearchField";
import { FilterRow, ViewControls } from "../../ui/ViewControls";
import { useStore } from "../use-store";
import { openPageDialog, type SortOrder, type ViewStore } from "../view-state";
import { filterProjects, projectColumnWidth } from "./filter-projects";
import { cn } from "../../lib/cn";
import { animatedScrollBox } from "../../ui/scroll-box";

export interface ProjectsViewProps {
  view: ViewStore;
  settings: Settings;
  onViewOptions: (patch: Partial<ViewOptions>) => void;
  workspaceId: string;
  projects: Project[];
  loading: boolean;
  // Why the projects could not be read, and how to ask again.
  failure: string | null;
  onRetry: () => void;
  onOpenProject: (project: Project) => void;
}

export function ProjectsView({
  view,
  settings,
  onViewOptions,
  workspaceId,
  projects,
  loading,
  failure,
  onRetry,
  onOpenProject,
}: ProjectsViewProps) {
  const state = useStore(view);
  const filtered = useMemo(
    () => filterProjects(projects, state.projectSearch, state.projectStatusFilter, state.sortOrder),
    [projects, state.projectSearch, state.projectStatusFilter, state.sortOrder],
  );
  return (
    <div className="flex h-full flex-col" data-testid="projects-view">
      <div className="flex min-h-[44px] shrink-0 flex-wrap items-center justify-between gap-2 border-b px-4">
        <div className="flex items-center gap-3">
          <ViewControls
            {...settings}
            viewMode={state.viewMode}
            filtersOpen={state.filtersOpen}
            onViewMode={(viewMode) => {
              view.update({ viewMode });
            }}
            onCardOptions={onViewOptions}
            onToggleFilters={() => {
              view.update({ filtersOpen: !state.filtersOpen });
            }}
          />
          {state.filtersOpen && (
            <FilterRow
              statusChoices={["all", "active", "archived"]}
              status={state.projectStatusFilter}
              onStatus={(projectStatusFilter) => {
                view.update({ projectStatusFilter });
              }}
              sortOrder={state.sortOrder}
              onSortOrder={(sortOrder) => {
                view.update({ sortOrder: sortOrder as SortOrder });
              }}
            />
          )}
        </div>
        <div className="flex items-center gap-2">
          <SearchField
            placeholder="Search projects…"
            value={state.projectSearch}
            onChange={(projectSearch) => {
              view.update({ projectSearch });
            }}
          />
          <button
            type="button"
            onClick={() => {
              openPageDialog(view, { kind: "newProject" });
            }}
            className="flex items-center gap-1 rounded-md bg-orange-500 px-2.5 py-1 text-[11px] font-medium text-white hover:bg-orange-600"
          >
            <Plus size={12} />
            New Project
          </button>
          {loading && (
            <Loader2 size={14} className="animate-spin text-muted-foreground" data-testid="projects-loading" />
          )}
        </div>
      </div>
      <div className={cn("flex-1 overflow-auto p-4", animatedScrollBox)}>
        <ProjectsContent
          {...{ view, settings, workspaceId, loading, failure, onRetry, onOpenProject }}
          projects={filtered}
          search={state.projectSearch}
          viewMode={state.viewMode}
        />
      </div>
    </div>
  );
}

interface ContentProps {
  view: ViewStore;
  settings: Settings;
  workspaceId: string;
  loading: boolean;
  failure: string | null;
  onRetry: () => void;
  projects: Project[];
  search: string;
  viewMode: string;
  onOpenProject: (project: Project) => void;
}

function ProjectsContent({
  view,
  settings,
  workspaceId,
  loading,
  failure,
  onRetry,
  projects,
  search,
  viewMode,
  onOpenProject,
}: ContentProps) {
  if (workspaceId === "")
    return (
      <EmptyState
        icon={<Building2 size={22} />}
        title="No workspace selected"
        sub="Choose a workspace from the top menu"
      />
    );
  if (loading) return <ProjectGridSkeleton />;
  if (failure !== null) return <FailedList title="Failed to fetch projects" failure={failure} onRetry={onRetry} />;
  if (projects.length === 0) {
    return (
      <EmptyState
        icon={<FolderOpen size={22} />}
        title="No projects"
        sub={search !== "" ? "No matches for your search" : "This workspace has no projects"}
      />
    );
  }
  if (viewMode === "grid") {
    return (
      <div
        className="grid gap-4"
        style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${projectColumnWidth(settings.cardSize)}px, 1fr))` }}
      >
        {projects.map((project) => (
          <ProjectCard
            key={project.id}
            project={project}
            aspectRatio={settings.aspectRatio}
            thumbnailScale={settings.thumbnailScale}
            showCardInfo={settings.showCardInfo}
            onClick={() => {
              onOpenProject(project);
            }}
            onRename={() => {
              openPageDialog(view, { kind: "renameProject", project });
            }}
            onDelete={() => {
              openPageDialog(view, { kind: "deleteProject", project });
            }}
          />
        ))}
      </div>
    );
  }
  return (
    <div className="rounded-lg border">
      <div className="grid grid-cols-[1fr_120px_160px_24px] gap-2 border-b px-3 py-2 text-[10px] uppercase tracking-wider text-muted-foreground">
        <span>Name</span>
        <span>Items</span>
        <span>Last Updated</span>
        <span />
      </div>
      {projects.map((project) => (
        <button
          type="button"
          key={project.id}
          onClick={() => {
            onOpenProject(project);
          }}
          className="group grid w-full grid-cols-[1fr_120px_160px_24px] items-center gap-2 border-b px-3 py-2 text-left text-[12px] last:border-b-0 hover:bg-muted/50"
          data-testid="project-row"
        >
          <span className="flex min-w-0 items-center gap-2">
            <span
              className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-md text-[12px] font-semibold text-white ${gradientFor(project.id)}`}
            >
              {project.name.charAt(0).toUpperCase()}
            </span>
            <span dir="auto" className="truncate">
              {project.name}
            </span>
          </span>
          <span className="text-muted-foreground">{project._count?.videos ?? 0} items</span>
          <span className="text-muted-foreground">{formatLocalDate(project.updatedAt)}</span>
          <ChevronRight size={14} className="invisible text-muted-foreground group-hover:visible" />
        </button>
      ))}
    </div>
  );
}
