import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { FolderNode } from "../../../src/api/records";
import { AppDialogs, type DialogActions } from "../../../src/features/main/AppDialogs";
import { createViewStore, openPageDialog, type DialogTarget } from "../../../src/features/view-state";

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
    openPageDialog(view, { kind: "deleteFolders", folders });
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
    openPageDialog(view, { kind: "deleteFolders", folders });
    render(<AppDialogs view={view} actions={actionsWith(() => new Promise<void>((resolve) => (finish = resolve)))} />);

    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    act(() => {
      openPageDialog(view, { kind: "newProject" });
    });
    await act(async () => {
      finish();
      await Promise.resolve();
    });
    expect(view.getSnapshot().dialog).toEqual({ kind: "newProject" });
  });
});

describe("a confirm whose request runs", () => {
  const project = { id: "p1", name: "Launch", workspaceId: "w1" };
  const video = { id: "v1", filename: "a.mp4" };
  // A platform that takes two seconds, then refuses, so the dialog stays open.
  const slowRefusal = () =>
    new Promise<boolean>((resolve) => {
      setTimeout(() => {
        resolve(false);
      }, 2000);
    });

  // Every dialog but the folders' stays open after a refusal, for another try.
  // A confirm is pressed by its button, or by Enter in the name field.
  it.each<{ name: string; open: DialogTarget; action: keyof DialogActions; confirm: string; closes?: true }>([
    { name: "Delete Project", open: { kind: "deleteProject", project }, action: "deleteProject", confirm: "Delete" },
    { name: "Delete Video", open: { kind: "deleteVideo", video }, action: "deleteVideo", confirm: "Delete" },
    {
      name: "Delete Folders",
      open: { kind: "deleteFolders", folders },
      action: "deleteSelectedFolders",
      confirm: "Delete",
      closes: true,
    },
    { name: "Rename Project", open: { kind: "renameProject", project }, action: "renameProject", confirm: "Rename" },
    { name: "Rename Video by Enter", open: { kind: "renameVideo", video }, action: "renameVideo", confirm: "Enter" },
    { name: "New Project", open: { kind: "newProject" }, action: "createProject", confirm: "Create Project" },
  ])("$name takes one press until its answer", async ({ open, action, confirm, closes }) => {
    const press = () => {
      if (confirm === "Enter") fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter" });
      else fireEvent.click(screen.getByRole("button", { name: confirm }));
    };
    vi.useFakeTimers();
    try {
      const actions = actionsWith(() => Promise.resolve());
      const slow = vi.fn(slowRefusal);
      Object.assign(actions, { [action]: slow });
      const view = createViewStore();
      view.update({ newProjectName: "Launch" });
      openPageDialog(view, open);
      render(<AppDialogs view={view} actions={actions} />);

      press();
      press();
      expect(slow).toHaveBeenCalledTimes(1);

      await act(async () => {
        await vi.advanceTimersByTimeAsync(2000);
      });
      if (closes) {
        expect(view.getSnapshot().dialog).toBeNull();
        return;
      }
      press();
      expect(slow).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
