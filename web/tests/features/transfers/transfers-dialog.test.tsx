import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TransfersDialog } from "../../../src/features/transfers";
import type { DownloadStatus, UploadStatus } from "../../../src/transfers/types";
import { renderPanel, rows, toolbarButton, toolbarButtons } from "./panel-harness";
import { queueHarness, uploadItem } from "../../transfers/queue/support/queue-harness";
import { download, upload } from "./queue-double";

afterEach(cleanup);

const uploadsOf = (...statuses: UploadStatus[]) => statuses.map((status, index) => upload(`u${index}`, { status }));
const downloadsOf = (...statuses: DownloadStatus[]) =>
  statuses.map((status, index) => download(`v${index}`, { status }));
const selectAll = () => screen.getByRole<HTMLInputElement>("checkbox", { name: "Select all" });

describe("uploads toolbar", () => {
  it.each([
    ["nothing selected", uploadsOf("uploading", "paused"), [], "2 uploads", []],
    ["an uploading one", uploadsOf("uploading", "paused"), ["u0"], "1 Selected", ["Pause", "Clear"]],
    ["a paused one", uploadsOf("uploading", "paused"), ["u1"], "1 Selected", ["Resume", "Clear"]],
    ["a failed one", uploadsOf("failed"), ["u0"], "1 Selected", ["Resume", "Clear"]],
    ["a pending one", uploadsOf("pending"), ["u0"], "1 Selected", ["Resume", "Clear"]],
    ["a processing one", uploadsOf("processing"), ["u0"], "1 Selected", ["Clear"]],
    [
      "running and failed ones",
      uploadsOf("uploading", "failed", "processing"),
      ["u0", "u1", "u2"],
      "3 Selected",
      ["Pause", "Resume", "Clear"],
    ],
    ["only a mark of a removed upload", uploadsOf("paused"), ["gone"], "1 uploads", []],
  ])("with %s", (_name, uploads, selected, caption, buttons) => {
    renderPanel({ uploads, selectedUploadIds: new Set(selected) });
    expect(screen.getByText(caption)).toBeTruthy();
    expect(toolbarButtons()).toEqual(buttons);
  });

  it.each([
    ["Pause", "handlePauseSelectedUploads"],
    ["Resume", "handleResumeSelectedUploads"],
    ["Clear", "handleRemoveSelectedUploads"],
  ])("%s calls %s", (button, action) => {
    const { calls } = renderPanel({
      uploads: uploadsOf("uploading", "paused"),
      selectedUploadIds: new Set(["u0", "u1"]),
    });
    fireEvent.click(toolbarButton(button));
    expect(calls).toEqual([[action]]);
  });

  it.each([
    ["none", [], false, ["u0", "u1", "u2"]],
    ["some", ["u1"], false, ["u1", "u0", "u2"]],
    ["all", ["u0", "u1", "u2"], true, []],
  ])(
    "with %s selected, the box is ticked only for all and flips to every or no upload",
    (_name, selected, ticked, after) => {
      const { store } = renderPanel({
        uploads: uploadsOf("pending", "uploading", "failed"),
        selectedUploadIds: new Set(selected),
      });
      expect(selectAll().checked).toBe(ticked);
      expect(selectAll().indeterminate).toBe(false);
      fireEvent.click(selectAll());
      expect([...store.getSnapshot().selectedUploadIds]).toEqual(after);
    },
  );

  it("leaves the box empty for an empty list", () => {
    renderPanel({ uploads: [] });
    expect(selectAll().checked).toBe(false);
    expect(screen.getByText("No uploads")).toBeTruthy();
    expect(screen.getByText("Upload files from project view")).toBeTruthy();
  });

  it("ticks a row's box and the caption follows", () => {
    renderPanel({ uploads: uploadsOf("pending", "pending") });
    fireEvent.click(screen.getByRole("checkbox", { name: "Select u1.mov" }));
    expect(screen.getByRole<HTMLInputElement>("checkbox", { name: "Select u1.mov" }).checked).toBe(true);
    expect(screen.getByText("1 Selected")).toBeTruthy();
  });
});

describe("downloads toolbar", () => {
  it.each([
    ["an empty list", [], [], "0 downloads", []],
    ["one running", downloadsOf("downloading"), [], "1 downloads", ["Pause All", "Clear All"]],
    ["one paused", downloadsOf("paused"), [], "1 downloads", ["Resume All", "Clear All"]],
    ["one failed", downloadsOf("failed"), [], "1 downloads", ["Resume All", "Clear All"]],
    ["one pending", downloadsOf("pending"), [], "1 downloads", ["Clear All"]],
    ["one completed", downloadsOf("completed"), [], "1 downloads", ["Verify All", "Clear Completed", "Clear All"]],
    [
      "one of each",
      downloadsOf("downloading", "paused", "completed", "pending"),
      [],
      "4 downloads",
      ["Pause All", "Resume All", "Verify All", "Clear Completed", "Clear All"],
    ],
    ["a running one selected", downloadsOf("downloading", "paused"), ["v0"], "1 Selected", ["Pause", "Clear"]],
    ["a paused one selected", downloadsOf("downloading", "paused"), ["v1"], "1 Selected", ["Resume", "Clear"]],
    ["a pending one selected", downloadsOf("pending"), ["v0"], "1 Selected", ["Resume", "Clear"]],
    ["a failed one selected", downloadsOf("failed"), ["v0"], "1 Selected", ["Resume", "Clear"]],
    ["a completed one selected", downloadsOf("completed"), ["v0"], "1 Selected", ["Clear"]],
  ])("with %s", (_name, downloads, selected, caption, buttons) => {
    renderPanel({ downloads, selectedDownloadIds: new Set(selected) }, "downloads");
    expect(screen.getByText(caption)).toBeTruthy();
    expect(toolbarButtons()).toEqual(buttons);
  });

  it.each([
    ["Pause All", [], "handlePauseAllDownloads"],
    ["Resume All", [], "handleResumeAllDownloads"],
    ["Clear Completed", [], "handleClearCompletedDownloads"],
    ["Clear All", [], "handleClearAllDownloads"],
    ["Pause", ["v0", "v1"], "handlePauseSelectedDownloads"],
    ["Resume", ["v0", "v1"], "handleResumeSelectedDownloads"],
    ["Clear", ["v0"], "handleRemoveSelectedDownloads"],
  ])("%s calls %s", (button, selected, action) => {
    const { calls } = renderPanel(
      { downloads: downloadsOf("downloading", "paused", "completed"), selectedDownloadIds: new Set(selected) },
      "downloads",
    );
    fireEvent.click(toolbarButton(button));
    expect(calls).toEqual([[action]]);
  });

  // Layout is the real window's to check; here, that a button which is not
  // offered keeps its slot, in its order, out of reach.
  it.each([
    ["uploads", { uploads: uploadsOf("uploading") }, { uploads: uploadsOf("completed") }, ["Pause", "Resume", "Clear"]],
    [
      "downloads",
      { downloads: downloadsOf("downloading") },
      { downloads: downloadsOf("completed"), selectedDownloadIds: new Set(["v0"]) },
      ["Pause All", "Resume All", "Verify All", "Clear Completed", "Clear All", "Pause", "Resume", "Clear"],
    ],
  ] as const)("keeps a slot for each %s button whatever is offered", (tab, first, second, slots) => {
    for (const lists of [first, second]) {
      renderPanel(lists, tab);
      const buttons = within(screen.getByTestId("transfers-toolbar")).getAllByRole("button", { hidden: true });
      expect(buttons.map((button) => button.textContent)).toEqual(slots);
      for (const button of buttons.filter((b) => b.getAttribute("aria-hidden") === "true")) {
        expect((button as HTMLButtonElement).disabled).toBe(true);
      }
      cleanup();
    }
  });

  it("hands Verify All to the planner", () => {
    const { calls, extras } = renderPanel({ downloads: downloadsOf("completed") }, "downloads");
    fireEvent.click(toolbarButton("Verify All"));
    expect(extras.handleVerifyAll).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([]);
  });

  it.each([
    ["none", [], false, false, ["v0", "v1"]],
    ["one", ["v1"], false, true, ["v1", "v0"]],
    ["all", ["v0", "v1"], true, false, []],
  ])(
    "with %s selected, the box reads ticked %s, indeterminate %s, and flips the selection",
    (_name, selected, ticked, indeterminate, after) => {
      const { store } = renderPanel(
        { downloads: downloadsOf("completed", "failed"), selectedDownloadIds: new Set(selected) },
        "downloads",
      );
      expect(selectAll().checked).toBe(ticked);
      expect(selectAll().indeterminate).toBe(indeterminate);
      fireEvent.click(selectAll());
      expect([...store.getSnapshot().selectedDownloadIds]).toEqual(after);
    },
  );

  it("shows the empty state", () => {
    renderPanel({}, "downloads");
    expect(screen.getByText("No downloads")).toBeTruthy();
    expect(screen.getByText("Download files or projects")).toBeTruthy();
    expect(rows()).toEqual([]);
  });
});

describe("footer", () => {
  it.each([
    ["uploads", "2 completed / 5 total"],
    ["downloads", "1 completed / 3 total"],
  ] as const)("counts the %s tab", (tab, text) => {
    renderPanel(
      {
        uploads: uploadsOf("completed", "processing", "uploading", "failed", "paused"),
        downloads: downloadsOf("completed", "downloading", "failed"),
      },
      tab,
    );
    expect(screen.getByTestId("transfers-footer").textContent).toBe(text);
  });

  it.each([
    ["a pending upload", uploadsOf("uploading", "pending"), "uploads", true],
    ["no pending upload", uploadsOf("uploading", "paused", "failed"), "uploads", false],
    ["the downloads tab", uploadsOf("pending"), "downloads", false],
  ] as const)("offers Upload all pending with %s: %s", (_name, uploads, tab, offered) => {
    const { calls } = renderPanel({ uploads }, tab);
    const button = screen.queryByRole("button", { name: "Upload all pending" });
    expect(button !== null).toBe(offered);
    if (button) fireEvent.click(button);
    expect(calls).toEqual(offered ? [["handleUploadAllPending"]] : []);
  });
});

describe("tabs and closing", () => {
  it.each([
    [uploadsOf("uploading"), [], true, false],
    [uploadsOf("pending"), downloadsOf("downloading"), false, true],
    [uploadsOf("paused", "processing"), downloadsOf("pending", "completed"), false, false],
  ])("marks a direction with a transfer in progress (%#)", (uploads, downloads, uploadDot, downloadDot) => {
    renderPanel({ uploads, downloads });
    expect(screen.queryByTestId("uploads-active") !== null).toBe(uploadDot);
    expect(screen.queryByTestId("downloads-active") !== null).toBe(downloadDot);
  });

  it("shows the tab it is given and asks for the other", () => {
    const { onTabChange } = renderPanel(
      { uploads: uploadsOf("pending"), downloads: downloadsOf("paused", "paused") },
      "downloads",
    );
    expect(screen.getByRole("tab", { name: "Downloads" }).getAttribute("aria-selected")).toBe("true");
    expect(rows()).toHaveLength(2);
    fireEvent.click(screen.getByRole("tab", { name: "Uploads" }));
    expect(onTabChange).toHaveBeenCalledWith("uploads");
  });

  it("closes from its button and its backdrop, not from a press inside", () => {
    const { onClose } = renderPanel({ uploads: uploadsOf("pending") });
    fireEvent.mouseDown(screen.getByText("1 uploads"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId("transfers-dialog"));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("with the transfer queue", () => {
  it("starts the 5 pending uploads at once beside the 3 running, and then offers it no more", async () => {
    const h = queueHarness();
    await h.queue.start();
    render(
      <TransfersDialog
        open
        tab="uploads"
        onTabChange={vi.fn()}
        onClose={vi.fn()}
        queue={h.queue}
        verifyDownload={vi.fn()}
        handleVerifyAll={vi.fn()}
        openPath={vi.fn()}
      />,
    );
    await act(async () => {
      h.queue.addUploads(Array.from({ length: 8 }, (_, i) => uploadItem(`u${i}`)));
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(h.services.liveUploads()).toHaveLength(3);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Upload all pending" }));
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(h.services.liveUploads()).toHaveLength(8);
    expect(screen.queryByRole("button", { name: "Upload all pending" })).toBeNull();
    await h.queue.stop();
  });
});
