import type { DownloadItem, UploadItem } from "../types";
import type { CloseRequest, DialogPort, WindowPort } from "./ports";

export const closeDialog = {
  title: "Close Pellux?",
  text:
    "Uploads and downloads are still active. Closing will pause network work and they will continue " +
    "automatically the next time you open Pellux.",
  okLabel: "Close and resume later",
  cancelLabel: "Keep running",
} as const;

export interface GuardedLists {
  downloads: readonly DownloadItem[];
  uploads: readonly UploadItem[];
}

export interface CloseGuardDeps {
  dialog: DialogPort;
  appWindow: WindowPort;
  lists: () => GuardedLists;
  // Writes the save that is waiting for its timer; answers whether the lists
  // are saved. Neither save waits without end.
  flushSave: () => Promise<boolean>;
  // Drops the waiting save and stops saving: the window is going.
  stopSaving: () => void;
  pauseEverything: (uploads: readonly UploadItem[]) => Promise<void>;
  // From now on no run starts, in this process.
  endRuns: () => void;
  // Takes the lists for a save now; the answer writes them and answers
  // whether they were saved, without waiting without end.
  prepareSave: (lists: GuardedLists) => () => Promise<boolean>;
}

export function hasActiveTransfers({ downloads, uploads }: GuardedLists): boolean {
  return (
    downloads.some((item) => item.status === "downloading" || item.status === "pending") ||
    uploads.some((item) => item.status === "uploading" || item.status === "pending")
  );
}

const warnUnsaved = (saved: boolean) => {
  if (!saved) console.warn("The transfer lists could not be saved before the window closed");
};

export function createCloseGuard(deps: CloseGuardDeps): (event: CloseRequest) => Promise<void> {
  let closing = false;
  return async (event) => {
    if (closing) return;
    if (!hasActiveTransfers(deps.lists())) {
      warnUnsaved(await deps.flushSave());
      return;
    }
    event.preventDefault();
    const answer = await deps.dialog
      .message(closeDialog.text, {
        title: closeDialog.title,
        kind: "warning",
        okLabel: closeDialog.okLabel,
        cancelLabel: closeDialog.cancelLabel,
      })
      .catch(() => undefined);
    if (answer !== closeDialog.okLabel) {
      await deps.flushSave();
      return;
    }
    // The state to keep is the one from before the pause: the paused reports
    // that follow must not be what the next start finds.
    // The lists as they are now, not as they were when the dialog opened: an
    // upload that reached "processing" meanwhile must not be stored as
    // uploading, or the next start would upload it a second time.
    const lists = deps.lists();
    // Whose lists these are is fixed now too: a sign-out during the pause
    // must not hand them to whoever comes next.
    const save = deps.prepareSave(lists);
    deps.stopSaving();
    // The user chose to close: nothing starts again, neither during the pause
    // (a run ending then frees a slot) nor after the close has been asked for
    // (the host answers it before the window is gone). A run started then
    // would go on behind lists saved as paused: for an upload, a server
    // session the saved lists do not know.
    deps.endRuns();
    await deps.pauseEverything(lists.uploads);
    warnUnsaved(await save());
    closing = true;
    await deps.appWindow.close().catch(() => undefined);
  };
}
