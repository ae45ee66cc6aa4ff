import { opener } from "../../shell";
import { toastStore } from "../../lib/toast";
import { downloadCounts, uploadCounts } from "../../transfers/queue";
import { ToastStack } from "../../ui/ToastStack";
import { ProjectsView } from "../projects/ProjectsView";
import { useStores } from "../stores-context";
import { useStore, useStoreValue } from "../use-store";
import { AccountMenu } from "./AccountMenu";
import { AppDialogs } from "./AppDialogs";
import { Header } from "./Header";
import { mainScreenStyles } from "./main-screen-styles";
import { StatusBar } from "./StatusBar";

export function MainScreen() {
  const { session, settings, library, view, queue, planner } = useStores();
  const { sessionToken, webBaseUrl } = useStore(session);
  const settingsState = useStore(settings);
  const libraryState = useStore(library);
  const viewState = useStore(view);
  const toasts = useStore(toastStore);
  const uploadsActive = useStoreValue(queue, (state) => uploadCounts(state.uploads).active);
  const downloadsActive = useStoreValue(queue, (state) => downloadCounts(state.downloads).active);
  const { downloadNotice } = useStore(planner.state);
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
              view.update({ accountMenuOpen: false, activeView: "projects" });
              void session.signOut("user");
            }}
          />
        }
      />
      <main className="min-h-0 flex-1">
        <ProjectsView
          view={view}
          settings={settingsState}
          onViewOptions={settings.setViewOptions}
          workspaceId={libraryState.workspaceId}
          projects={libraryState.projectList}
          loading={libraryState.projectsLoading}
          onOpenProject={(project) => {
            view.update({ activeView: "project-detail" });
            void library.openProject(project);
          }}
        />
      </main>
      <StatusBar
        connected={sessionToken !== ""}
        selectionSummary={null}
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
          deleteSelectedFolders: () => Promise.resolve(),
          deleteSelectedVideos: () => Promise.resolve(),
        }}
      />
      <ToastStack toasts={toasts} />
    </div>
  );
}
