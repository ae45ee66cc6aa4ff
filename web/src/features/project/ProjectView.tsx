import { useCallback } from "react";
import type { FolderNode, Video } from "../../api/records";
import type { ObserverFactory } from "../../library/list-end-observer";
import { useStores } from "../stores-context";
import { useStore } from "../use-store";
import { FolderTree } from "./FolderTree";
import { ProjectToolbar } from "./ProjectToolbar";
import type { ProjectViewStore } from "./project-view-store";
import { useProjectLists } from "./use-project-lists";
import { VideoArea, type UploadSlot } from "./VideoArea";

// The transfer planners behind the screen's buttons. Each may answer a
// promise; the screen does not wait for them except where it says so.
export interface ProjectTransferActions {
  downloadVideo: (video: Video) => unknown;
  downloadSelectedVideos: (selectedIds: Iterable<string>, shownVideos: readonly Video[]) => unknown;
  downloadProject: () => unknown;
  downloadFolder: (folder: FolderNode) => unknown;
  // Awaited: the folder selection is let go once the downloads are queued.
  downloadSelectedFolders: (selectedFolderIds: readonly string[]) => unknown;
  addUploadFiles: () => unknown;
  addUploadFolder: () => unknown;
}

export interface ProjectViewProps {
  store: ProjectViewStore;
  transfers: ProjectTransferActions;
  preparingDownload: boolean;
  uploads?: UploadSlot;
  // The page's intersection observer; tests hand in their own.
  createObserver?: ObserverFactory;
}

export function ProjectView({ store, transfers, preparingDownload, uploads, createObserver }: ProjectViewProps) {
  const { settings, library, view } = useStores();
  const settingsState = useStore(settings);
  const { viewMode } = useStore(view);
  const { libraryState, state, filteredVideos, selectAllCount } = useProjectLists(store);
  const { downloadVideo, downloadFolder, downloadSelectedVideos } = transfers;
  const onDownloadVideo = useCallback((video: Video) => void downloadVideo(video), [downloadVideo]);
  const onDownloadFolder = useCallback((folder: FolderNode) => void downloadFolder(folder), [downloadFolder]);
  const onDownloadSelectedVideos = useCallback(
    () => void downloadSelectedVideos(store.getSnapshot().selectedVideoIds, filteredVideos),
    [downloadSelectedVideos, store, filteredVideos],
  );
  return (
    <div className="flex h-full flex-col" data-testid="project-view">
      <ProjectToolbar
        store={store}
        settings={settings}
        view={view}
        onUploadFiles={() => void transfers.addUploadFiles()}
        onUploadFolder={() => void transfers.addUploadFolder()}
      />
      <div className="flex min-h-0 flex-1">
        {settingsState.showSidebar && (
          <FolderTree
            store={store}
            library={library}
            preparingDownload={preparingDownload}
            onDownloadFolder={onDownloadFolder}
            onDownloadProject={() => void transfers.downloadProject()}
            onDownloadSelectedFolders={transfers.downloadSelectedFolders}
          />
        )}
        <VideoArea
          store={store}
          view={view}
          library={libraryState}
          loadMoreVideos={library.loadMoreVideos}
          retryVideos={library.reloadOpenVideos}
          settings={settingsState}
          viewMode={viewMode}
          videos={filteredVideos}
          selectedVideoIds={state.selectedVideoIds}
          folderSelected={state.folders.selected.length > 0}
          selectAllCount={selectAllCount}
          uploads={uploads}
          createObserver={createObserver}
          onDownloadVideo={onDownloadVideo}
          onDownloadSelectedVideos={onDownloadSelectedVideos}
        />
      </div>
    </div>
  );
}
