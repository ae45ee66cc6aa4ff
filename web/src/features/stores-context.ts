import { createContext, useContext } from "react";
import type { LibraryStore } from "../library/library-store";
import type { SessionStore } from "../session/session-store";
import type { SettingsStore } from "../settings/settings-store";
import type { TransferQueue } from "../transfers/queue";
import type { TransferPlanner } from "../transfers/queue/planning/transfer-planner";
import type { ProjectViewStore } from "./project";
import type { ViewStore } from "./view-state";

// Every store of the page, built once by the composition root.
export interface AppStores {
  session: SessionStore;
  settings: SettingsStore;
  library: LibraryStore;
  view: ViewStore;
  queue: TransferQueue;
  planner: TransferPlanner;
  projectView: ProjectViewStore;
  start: () => Promise<void>;
}

export const StoresContext = createContext<AppStores | null>(null);

export function useStores(): AppStores {
  const stores = useContext(StoresContext);
  if (stores === null) throw new Error("useStores needs the StoresContext provider of the composition root");
  return stores;
}
