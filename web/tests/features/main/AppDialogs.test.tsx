import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { FolderNode } from "../../../src/api/records";
import { AppDialogs, type DialogActions } from "../../../src/features/main/AppDialogs";
import { createViewStore, openDialog } from "../../../src/features/view-state";

afterEach(cleanup);

const folders: FolderNode[] = [
  { id: "f1", name: "Raw" },
  { id: "f2", name: "Edits" },
];

function actionsWith(deleteSelectedFolders: DialogActions["deleteSelectedFolders"]): DialogActions {
  const done = () => Promise.resolve(true);
  return {
    createProject: done,
    createFolder: done,
    renameProject: done,
    deleteProject: done,
    renameVideo: done,
    deleteVideo: done,
    deleteSelectedVideos: done,
    deleteSelectedFolders,
  };
}

describe("the folder deletion dialog", () => {
  it("stays open while its requests run and closes once they have", async () => {
    let finish: () => void = () => undefined;
    const deleting = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const view = createViewStore();
    openDialog(view, { kind: "deleteFolders", folders });
    render(<AppDialogs view={view} actions={actionsWith(deleting)} />);

    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(deleting).toHaveBeenCalledWith(folders);
    expect(view.getSnapshot().dialog).toEqual({ kind: "deleteFolders", folders });

    await act(async () => {
      finish();
      await Promise.resolve();
    });
    await waitFor(() => {
      expect(view.getSnapshot().dialog).toBeNull();
    });
  });

  it("leaves a dialog opened while the requests ran", async () => {
    let finish: () => void = () => undefined;
    const view = createViewStore();
    openDialog(view, { kind: "deleteFolders", folders });
    render(<AppDialogs view={view} actions={actionsWith(() => new Promise<void>((resolve) => (finish = resolve)))} />);

    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    act(() => {
      openDialog(view, { kind: "newProject" });
    });
    await act(async () => {
      finish();
      await Promise.resolve();
    });
    expect(view.getSnapshot().dialog).toEqual({ kind: "newProject" });
  });
});
