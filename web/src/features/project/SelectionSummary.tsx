import { formatBytes } from "../../lib/format";
import { selectionSummary } from "./project-derived";
import type { ProjectViewStore } from "./project-view-store";
import { useProjectLists } from "./use-project-lists";

// The status bar's summary of the open project; nothing while none is open.
export function ProjectSelectionSummary({ store }: { store: ProjectViewStore }) {
  const { libraryState, state, selections, filteredVideos } = useProjectLists(store);
  const summary = selectionSummary(libraryState, selections, filteredVideos, state.downloadableCount);
  if (!summary) return null;
  return (
    <span className="flex items-center gap-1.5" data-testid="selection-summary">
      {summary.text}
      <span className="text-muted-foreground/60">{formatBytes(summary.bytes)}</span>
    </span>
  );
}
