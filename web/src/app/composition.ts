import type { AppStores } from "../features/stores-context";
import { createViewStore } from "../features/view-state";
import { createLibraryStore } from "../library/library-store";
import { createSessionStore } from "../session/session-store";
import { createSettingsStore } from "../settings/settings-store";
import { hostApiUrl, invoke, opener } from "../shell";

// Builds every store of the page once, wired to the real bridge, fetch,
// local storage and document; tests build their own with doubles.
export function composeStores(): AppStores {
  const session = createSessionStore({
    fetch: (input, init) => fetch(input, init),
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
  return { session, settings, library, view: createViewStore() };
}
