import type { Fetch } from "../lib/ports";
import { createProjectViewStore } from "../features/project";
import type { AppStores } from "../features/stores-context";
import { createViewStore } from "../features/view-state";
import { fallbackUser } from "../library/envelopes";
import { createLibraryStore } from "../library/library-store";
import { createSessionStore } from "../session/session-store";
import { createSettingsStore } from "../settings/settings-store";
import { appWindow, dialog, hostApiUrl, invoke, listen, opener } from "../shell";
import { createTransferQueue } from "../transfers/queue";
import { createTransferPlanner } from "../transfers/queue/planning/transfer-planner";
import { isDownloadable } from "../transfers/queue/planning/listings";
import { systemPlannerTimers } from "../transfers/queue/planning/ports";

const pageFetch = (input: string, init?: RequestInit) => fetch(input, init);

// Builds every store of the page once, wired to the real bridge, fetch,
// local storage and document; tests hand in a fetch of their own.
export function composeStores(pageFetchImpl: Fetch = pageFetch): AppStores {
  const session = createSessionStore({
    fetch: pageFetchImpl,
    invoke,
    storage: localStorage,
    hostApiUrl,
    openUrl: opener.open,
  });
  const settings = createSettingsStore({
    storage: localStorage,
    matchMedia: (query) => window.matchMedia(query),
    root: document.documentElement,
  });
  const library = createLibraryStore({ session, storage: localStorage });
  // Whose the token is, once the platform said, is kept beside the token.
  library.subscribe(() => {
    const user = library.getSnapshot().currentUser;
    if (user && user.id !== fallbackUser.id) session.rememberAccount(session.getSnapshot().sessionToken, user.id);
  });
  const view = createViewStore(session);
  const queue = createTransferQueue({
    session,
    library,
    settings,
    invoke,
    listen,
    dialog,
    appWindow,
    online: (handler) => {
      window.addEventListener("online", handler);
      return () => {
        window.removeEventListener("online", handler);
      };
    },
  });
  const planner = createTransferPlanner({
    session,
    settings,
    library,
    queue,
    invoke,
    dialog,
    fetch: pageFetchImpl,
    timers: systemPlannerTimers,
    showDownloads: () => {
      view.update({ transfersOpen: true, transfersTab: "downloads" });
    },
  });
  const projectView = createProjectViewStore({ library, view, session, isDownloadable });
  // The queue restores the saved lists once the stored token has been looked
  // for. Started once for the page's life, however often effects run.
  let started: Promise<void> | null = null;
  const start = () => (started ??= session.start().then(() => queue.start()));
  return { session, settings, library, view, queue, planner, projectView, start };
}
