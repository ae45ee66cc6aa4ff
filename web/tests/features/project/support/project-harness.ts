import type { FolderNode, Project, Video } from "../../../../src/api/records";
import { createViewStore } from "../../../../src/features/view-state";
import { createProjectViewStore } from "../../../../src/features/project/project-view-store";
import { createLibraryStore } from "../../../../src/library/library-store";
import type { Fetch } from "../../../../src/lib/ports";
import { FetchDouble } from "../../../library/support/fetch-double";
import { envelope } from "../../../library/support/library-fixture";
import { memoryStorage, sessionDouble } from "../../../library/support/session-double";
import { until } from "../../../library/support/until";

export const project: Project = { id: "p1", name: "Launch", workspaceId: "w1" };

// The platform of the signed-in user with project p1 and its folder tree.
export const projectApi = (tree: FolderNode[] = []) =>
  new FetchDouble()
    .answer("GET", "/api/user/profile", envelope({ id: "u1" }))
    .answer("GET", "/api/workspaces", envelope([]))
    .answer("GET", "/api/projects/p1/folders", envelope(tree));

export const readyOnly = (video: Video) => (video.status ?? "").toLowerCase() === "ready";

// The project view's store over a real library store and the given fetch,
// signed in, with the project open and its first lists in.
export async function projectViewOver(fetchImpl: Fetch, apiUrl: string, token: string, project: Project) {
  const storage = memoryStorage();
  const { session, signIn } = sessionDouble(fetchImpl, apiUrl, storage);
  const toasts: { type: string; message: string }[] = [];
  const toast = (entry: { type: string; message: string }) => toasts.push(entry);
  const library = createLibraryStore({ session, storage, toast });
  const view = createViewStore(session);
  const store = createProjectViewStore({
    library,
    view,
    session: {
      subscribe: session.subscribe,
      getSnapshot: () => ({ sessionToken: session.getSnapshot().sessionToken, apiUrl }),
      onSignOut: session.onSignOut,
    },
    isDownloadable: readyOnly,
    toast,
  });
  signIn(token);
  await library.openProject(project);
  await until(library, (state) => !state.foldersLoading && !state.videosLoading);
  return { library, view, store, toasts, session };
}
