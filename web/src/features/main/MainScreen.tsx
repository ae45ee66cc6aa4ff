import { useMemo } from "react";
import type { TransferPlanner } from "../../transfers/queue/planning/transfer-planner";
import { opener } from "../../shell";
import { errorText } from "../../lib/failure-text";
import { getToasts, showToast, toastStore } from "../../lib/toast";
import { downloadCounts, uploadCounts } from "../../transfers/queue";
import { ToastStack } from "../../ui/ToastStack";
import { ProjectSelectionSummary, ProjectView, type ProjectTransferActions } from "../project";
import { ProjectsView } from "../projects/ProjectsView";
import { TransfersDialog } from "../transfers";
import { invoke } from "../../shell";
import { useProjectUploads } from "./use-project-uploads";
import { useStores } from "../stores-context";
import { useStore, useStoreValue } from "../use-store";
import { AccountMenu } from "./AccountMenu";
import { AppDialogs } from "./AppDialogs";
import { Header } from "./Header";
import { mainScreenStyles } from "./main-screen-styles";
import { StatusBar } from "./StatusBar";

export function MainScreen() {
  const { session, settings, library, view, queue, planner, projectView } = useStores();
  const { sessionToken, webBaseUrl } = useStore(session);
  const settingsState = useStore(settings);
  const libraryState = useStore(library);
  const viewState = useStore(view);
  const toasts = useStore(toastStore);
  const uploadsActive = useStoreValue(queue, (state) => uploadCounts(state.uploads).active);
  const downloadsActive = useStoreValue(queue, (state) => downloadCounts(state.downloads).active);
  const { downloadNotice, preparingDownload } = useStore(planner.state);
  const transfers = useProjectTransfers(planner);
  const uploads = useProjectUploads(queue, libraryState.currentProject?.id ?? null, settingsState);
  const projectOpen = viewState.activeView === "project-detail" && libraryState.currentProject !== null;

  const showProjects = () => {
    view.update({ activeView: "projects" });
    void library.openProject(null);
  };

  return (
    <div className="flex h-full w-full flex-col bg-background text-foreground" data-testid="main-screen">
      <style>{mainScreenStyles}</style>
      <Header
        projectName={projectOpen ? (libraryState.currentProject?.name ?? null) : null}
        onProjects={showProjects}
        theme={settingsState.theme}
        onTheme={(theme) => {
          settings.setViewOptions({ theme });
        }}
        onOpenWeb={() => {
          void opener.open(webBaseUrl).catch(() => undefined);
        }}
        transferring={uploadsActive > 0 || downloadsActive > 0}
        onTransfers={() => {
          view.update({ transfersOpen: true });
        }}
        accountMenu={
          <AccountMenu
            open={viewState.accountMenuOpen}
            onToggle={() => {
              view.update({ accountMenuOpen: !viewState.accountMenuOpen });
            }}
            onClose={() => {
              view.update({ accountMenuOpen: false });
            }}
            user={libraryState.currentUser}
            workspaces={libraryState.workspaceList}
            workspaceId={libraryState.workspaceId}
            onWorkspace={(id) => {
              library.selectWorkspace(id);
              view.update({ accountMenuOpen: false, activeView: "projects", projectSearch: "" });
              void library.openProject(null);
            }}
            onSignOut={() => {
              void session.signOut("user");
            }}
          />
        }
      />
      <main className="min-h-0 flex-1">
        {projectOpen ? (
          <ProjectView
            store={projectView}
            transfers={transfers}
            preparingDownload={preparingDownload}
            uploads={uploads}
          />
        ) : (
          <ProjectsView
            view={view}
            settings={settingsState}
            onViewOptions={settings.setViewOptions}
            workspaceId={libraryState.workspaceId}
            projects={libraryState.projectList}
            loading={libraryState.projectsLoading}
            failure={libraryState.projectsFailure}
            onRetry={() => void library.fetchProjects(libraryState.workspaceId)}
            onOpenProject={(project) => {
              view.update({ activeView: "project-detail" });
              void library.openProject(project);
            }}
          />
        )}
      </main>
      <StatusBar
        connected={sessionToken !== ""}
        selectionSummary={projectOpen ? <ProjectSelectionSummary store={projectView} /> : null}
        downloadNotice={downloadNotice}
        downloadsActive={downloadsActive}
        uploadsActive={uploadsActive}
      />
      <AppDialogs
        view={view}
        actions={{
          createProject: library.createProject,
          createFolder: library.createFolder,
          renameProject: library.renameProject,
          deleteProject: async (project) => {
            const deleted = await library.deleteProject(project);
            if (deleted && library.getSnapshot().currentProject === null) view.update({ activeView: "projects" });
            return deleted;
          },
          renameVideo: library.renameVideo,
          deleteVideo: library.deleteVideo,
          deleteSelectedFolders: (folders) => projectView.deleteSelectedFolders(folders),
          deleteSelectedVideos: () => projectView.deleteSelectedVideos(),
        }}
      />
      <TransfersDialog
        open={viewState.transfersOpen}
        tab={viewState.transfersTab}
        onTabChange={(transfersTab) => {
          view.update({ transfersTab });
        }}
        onClose={() => {
          view.update({ transfersOpen: false });
        }}
        queue={queue}
        verifyDownload={planner.verifyDownload}
        handleVerifyAll={planner.handleVerifyAll}
        openPath={openPath}
      />
      <ToastStack toasts={toasts} />
    </div>
  );
}

const openPath = (path: string) => invoke("open_path", { path });

// A card's download that could not be queued says why, once: the planner
// itself already shows a refused link lookup.
function tellFailure(failure: unknown): void {
  const message = errorText(failure) || "Failed to start download";
  if (!getToasts().some((toast) => toast.message === message)) showToast({ type: "error", message });
}

// The planner's actions as the project view calls them; stable for the
// page's life, so that the memoised cards keep their renders.
function useProjectTransfers(planner: TransferPlanner): ProjectTransferActions {
  return useMemo(
    () => ({
      downloadVideo: (video) => planner.downloadVideo(video).catch(tellFailure),
      downloadSelectedVideos: (ids, shown) => planner.downloadSelectedVideos(ids, shown),
      downloadProject: () => planner.downloadProject(),
      downloadFolder: (folder) => planner.downloadFolder(folder),
      downloadSelectedFolders: (ids) => planner.downloadSelectedFolders(ids),
      addUploadFiles: () => planner.addUploadFiles(),
      addUploadFolder: () => planner.addUploadFolder(),
    }),
    [planner],
  );
}
