import { Pencil, Plus } from "lucide-react";
import type { FolderNode, Video } from "../../api/records";
import type { LibraryChanges } from "../../library/library-changes";
import { ConfirmDeleteDialog } from "../../ui/ConfirmDeleteDialog";
import { NameDialog } from "../../ui/NameDialog";
import { useStore } from "../use-store";
import { closeDialog, type ViewStore } from "../view-state";
import { useOnePress } from "./use-one-press";

// The library operations behind the dialogs; each resolves true when it
// succeeded, so that a failure (already shown as a toast) keeps the dialog open.
export interface DialogActions extends LibraryChanges {
  deleteSelectedFolders: (folders: FolderNode[]) => Promise<unknown>;
  deleteSelectedVideos: () => Promise<unknown>;
}

export function AppDialogs({ view, actions }: { view: ViewStore; actions: DialogActions }) {
  const state = useStore(view);
  const { busy, press } = useOnePress();
  const dialog = state.dialog;
  const close = () => {
    closeDialog(view);
  };
  const run = (operation: () => Promise<boolean>, clear?: Partial<typeof state>) =>
    press(async () => {
      if (await operation()) view.update({ ...clear, dialog: null });
    });
  const setRename = (renameText: string) => {
    view.update({ renameText });
  };

  return (
    <>
      <NameDialog
        open={dialog?.kind === "newProject"}
        title="New Project"
        label="Project Name"
        placeholder="e.g. My Awesome Video"
        value={state.newProjectName}
        onChange={(newProjectName) => {
          view.update({ newProjectName });
        }}
        busy={busy}
        confirmLabel="Create Project"
        confirmIcon={<Plus size={12} />}
        onConfirm={() => void run(() => actions.createProject(state.newProjectName), { newProjectName: "" })}
        onClose={close}
        testId="dialog-new-project"
      />
      <NameDialog
        open={dialog?.kind === "newFolder"}
        title="New Folder"
        label="Folder Name"
        placeholder="e.g. Rough Cuts"
        value={state.newFolderName}
        onChange={(newFolderName) => {
          view.update({ newFolderName });
        }}
        busy={busy}
        confirmLabel="Create Folder"
        confirmIcon={<Plus size={12} />}
        onConfirm={() => void run(() => actions.createFolder(state.newFolderName), { newFolderName: "" })}
        onClose={close}
        testId="dialog-new-folder"
      />
      <NameDialog
        open={dialog?.kind === "renameProject"}
        title="Rename Project"
        label="Project Name"
        placeholder="e.g. My Awesome Video"
        value={state.renameText}
        onChange={setRename}
        busy={busy}
        confirmLabel="Rename"
        confirmIcon={<Pencil size={12} />}
        onConfirm={() => {
          if (dialog?.kind === "renameProject") void run(() => actions.renameProject(dialog.project, state.renameText));
        }}
        onClose={close}
        testId="dialog-rename-project"
      />
      <NameDialog
        open={dialog?.kind === "renameVideo"}
        title="Rename Video"
        label="Filename"
        placeholder="e.g. my-video.mp4"
        value={state.renameText}
        onChange={setRename}
        busy={busy}
        confirmLabel="Rename"
        confirmIcon={<Pencil size={12} />}
        onConfirm={() => {
          if (dialog?.kind === "renameVideo") void run(() => actions.renameVideo(dialog.video, state.renameText));
        }}
        onClose={close}
        testId="dialog-rename-video"
      />
      <ConfirmDeleteDialog
        open={dialog?.kind === "deleteProject"}
        title="Delete Project"
        what={dialog?.kind === "deleteProject" ? dialog.project.name : ""}
        busy={busy}
        onConfirm={() => {
          if (dialog?.kind === "deleteProject") void run(() => actions.deleteProject(dialog.project));
        }}
        onClose={close}
        testId="dialog-delete-project"
      />
      <ConfirmDeleteDialog
        open={dialog?.kind === "deleteVideo"}
        title="Delete Video"
        what={dialog?.kind === "deleteVideo" ? deleteVideoName(dialog.video) : ""}
        busy={busy}
        onConfirm={() => {
          if (dialog?.kind === "deleteVideo") void run(() => actions.deleteVideo(dialog.video));
        }}
        onClose={close}
        testId="dialog-delete-video"
      />
      <DeleteFoldersDialog view={view} actions={actions} />
      <ConfirmDeleteDialog
        open={dialog?.kind === "deleteVideos"}
        title="Delete Videos"
        what={dialog?.kind === "deleteVideos" ? `${dialog.count} ${dialog.count === 1 ? "video" : "videos"}` : ""}
        onConfirm={() => {
          close();
          void actions.deleteSelectedVideos();
        }}
        onClose={close}
        testId="dialog-delete-videos"
      />
    </>
  );
}

const deleteVideoName = (video: Video): string => video.filename || video.name || "this video";

function DeleteFoldersDialog({ view, actions }: { view: ViewStore; actions: DialogActions }) {
  const { dialog } = useStore(view);
  const { busy, press } = useOnePress();
  const folders = dialog?.kind === "deleteFolders" ? dialog.folders : [];
  const one = folders.length === 1;
  return (
    <ConfirmDeleteDialog
      open={dialog?.kind === "deleteFolders"}
      title={`Delete ${one ? "Folder" : "Folders"}`}
      what={one ? folders[0]?.name : `${folders.length} folders`}
      note="This action cannot be undone. All videos inside will also be deleted."
      busy={busy}
      onConfirm={() => {
        // The dialog stays up while the requests run; one opened meanwhile is left alone.
        const shown = dialog;
        void press(() =>
          actions.deleteSelectedFolders(folders).finally(() => {
            if (view.getSnapshot().dialog === shown) closeDialog(view);
          }),
        );
      }}
      onClose={() => {
        closeDialog(view);
      }}
      testId="dialog-delete-folders"
    >
      {!one && (
        <ul className="mt-2 max-h-40 overflow-auto text-muted-foreground">
          {folders.map((folder) => (
            <li key={folder.id}>
              • <bdi>{folder.name}</bdi>
            </li>
          ))}
        </ul>
      )}
    </ConfirmDeleteDialog>
  );
}
