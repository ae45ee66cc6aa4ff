import { createStore, type ReadableStore } from "../../../lib/store";
import type { PlannerTimers, TimeoutHandle } from "./ports";

export interface PlanningState {
  // A project or folder download is being planned.
  preparingDownload: boolean;
  // The planning status text for the status bar.
  downloadNotice: string | null;
}

export interface PlanningStatus {
  state: ReadableStore<PlanningState>;
  setPreparing: (preparing: boolean) => void;
  notice: (text: string) => void;
  clearNotice: () => void;
  clearNoticeAfter: (ms: number) => void;
}

export function createPlanningStatus(timers: PlannerTimers): PlanningStatus {
  const store = createStore<PlanningState>({ preparingDownload: false, downloadNotice: null });
  // A later planning's text must not be cleared by an earlier one's timer.
  let pendingClear: TimeoutHandle | undefined;
  const cancelClear = () => {
    if (pendingClear !== undefined) timers.clearTimeout(pendingClear);
    pendingClear = undefined;
  };
  const setNotice = (downloadNotice: string | null) => {
    cancelClear();
    store.update({ downloadNotice });
  };
  return {
    state: store,
    setPreparing: (preparingDownload) => {
      store.update({ preparingDownload });
    },
    notice: setNotice,
    clearNotice: () => {
      setNotice(null);
    },
    clearNoticeAfter: (ms) => {
      cancelClear();
      pendingClear = timers.setTimeout(() => {
        pendingClear = undefined;
        store.update({ downloadNotice: null });
      }, ms);
    },
  };
}
