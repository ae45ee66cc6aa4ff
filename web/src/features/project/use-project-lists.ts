import { useMemo } from "react";
import { useStores } from "../stores-context";
import { useStore } from "../use-store";
import { selectAllCount } from "./project-derived";
import { selectionsOf, type ProjectViewStore } from "./project-view-store";
import { filterVideos } from "./video-filter";

// The open project's lists as the screen shows them, recomputed only when
// their inputs change.
export function useProjectLists(store: ProjectViewStore) {
  const { library, view } = useStores();
  const libraryState = useStore(library);
  const { sortOrder } = useStore(view);
  const state = useStore(store);
  const { videoSearch, videoStatusFilter } = state;
  const filter = useMemo(
    () => ({ search: videoSearch, status: videoStatusFilter, sortOrder }),
    [videoSearch, videoStatusFilter, sortOrder],
  );
  const filteredVideos = useMemo(() => filterVideos(libraryState.videoList, filter), [libraryState.videoList, filter]);
  return {
    libraryState,
    state,
    selections: selectionsOf(state),
    filteredVideos,
    selectAllCount: selectAllCount(libraryState, filter, filteredVideos),
  };
}
