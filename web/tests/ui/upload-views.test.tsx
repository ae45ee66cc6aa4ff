import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { UploadItem, UploadStatus } from "../../src/transfers/types";
import { UploadCard } from "../../src/ui/UploadCard";
import { UploadListRow } from "../../src/ui/UploadListRow";
import { uploadActionOf } from "../../src/ui/upload-view";
import { KiB, MiB, upload } from "../features/transfers/queue-double";

afterEach(cleanup);

function renderCard(overrides: Partial<UploadItem>, showCardInfo = true) {
  const item = upload("u1", overrides);
  const callbacks = { onPause: vi.fn(), onResume: vi.fn(), onRetry: vi.fn() };
  const outside = { onClick: vi.fn(), onMouseDown: vi.fn() };
  render(
    <div {...outside}>
      <UploadCard item={item} showCardInfo={showCardInfo} {...callbacks} />
    </div>,
  );
  return { item, callbacks, outside, card: screen.getByTestId("upload-card") };
}

function renderRow(overrides: Partial<UploadItem>) {
  const item = upload("u1", overrides);
  const callbacks = { onPause: vi.fn(), onResume: vi.fn(), onRetry: vi.fn(), onRemove: vi.fn() };
  render(<UploadListRow item={item} {...callbacks} />);
  return { item, callbacks, row: screen.getByTestId("upload-row") };
}

const buttonLabels = (element: HTMLElement) =>
  within(element)
    .queryAllByRole("button")
    .map((button) => button.getAttribute("aria-label"));

describe("upload card", () => {
  it.each([
    ["failed", { status: "failed", error: "File changed on disk" }, "File changed on disk"],
    ["failed without a text", { status: "failed" }, "Error"],
    [
      "unconfirmed",
      {
        status: "unconfirmed",
        error:
          "Upload not confirmed: the platform may already have this video. Check the project before sending the file again.",
      },
      "Upload not confirmed: the platform may already have this video. Check the project before sending the file again.",
    ],
    ["processing", { status: "processing" }, "Processing"],
    ["paused", { status: "paused", chunksCompleted: 1, totalChunks: 4 }, "Paused (1/4)"],
    ["uploading with speed and time left", { status: "uploading", speed: 1536, eta: 125 }, "1.5 KB/s2m 5s left"],
    ["uploading without a time left", { status: "uploading", speed: 1536, eta: 0 }, "1.5 KB/s"],
    ["uploading at speed 0", { status: "uploading", speed: 0, eta: 30 }, "Starting..."],
    ["uploading without a speed", { status: "uploading" }, "Starting..."],
    ["pending", { status: "pending" }, "Queued"],
  ] as const)("shows a %s upload in its frame", (_name, overrides, centre) => {
    renderCard(overrides);
    expect(screen.getByTestId("upload-card-centre").textContent).toBe(centre);
  });

  it.each([
    ["uploading", { status: "uploading", progress: 33.333 }, "33%", "bg-blue-500"],
    [
      "paused, progress from its chunks",
      { status: "paused", chunksCompleted: 1, totalChunks: 4 },
      "25%",
      "bg-amber-500",
    ],
    ["paused, an empty file", { status: "paused", chunksCompleted: 0, totalChunks: 0 }, "0%", "bg-amber-500"],
    ["pending", { status: "pending", progress: 10 }, null, null],
    ["failed", { status: "failed", progress: 10 }, null, null],
    ["processing", { status: "processing", progress: 100 }, null, null],
  ] as const)("draws the progress strip of a %s upload", (_name, overrides, width, colour) => {
    renderCard(overrides);
    const strip = screen.queryByTestId("upload-card-progress");
    expect(strip?.style.width ?? null).toBe(width);
    if (colour) expect(strip?.className).toContain(colour);
  });

  it.each([
    ["uploading", false, []],
    ["uploading", true, ["Pause upload"]],
    ["paused", false, ["Resume upload"]],
    ["paused", true, ["Resume upload"]],
    ["failed", false, []],
    ["failed", true, ["Retry upload"]],
    ["unconfirmed", false, []],
    ["unconfirmed", true, ["Retry upload"]],
    ["pending", true, []],
    ["processing", true, []],
  ] as const)("offers a %s upload, hovered %s: %o", (status, hovered, buttons) => {
    const { card } = renderCard({ status });
    if (hovered) fireEvent.mouseEnter(card);
    expect(buttonLabels(card)).toEqual(buttons);
    if (hovered) {
      fireEvent.mouseLeave(card);
      expect(buttonLabels(card)).toEqual(status === "paused" ? ["Resume upload"] : []);
    }
  });

  it.each([
    ["uploading", "Pause upload", "onPause"],
    ["paused", "Resume upload", "onResume"],
    ["failed", "Retry upload", "onRetry"],
  ] as const)(
    "hands the %s upload to its callback from %s, and the press goes no further",
    (status, button, callback) => {
      const { card, item, callbacks, outside } = renderCard({ status });
      fireEvent.mouseEnter(card);
      const pressed = screen.getByRole("button", { name: button });
      fireEvent.mouseDown(pressed);
      fireEvent.click(pressed);
      expect(callbacks[callback]).toHaveBeenCalledWith(item);
      expect(outside.onClick).not.toHaveBeenCalled();
      expect(outside.onMouseDown).not.toHaveBeenCalled();
    },
  );

  it.each<[string, Partial<UploadItem>, string, string, string, string]>([
    [
      "uploading",
      { status: "uploading", uploadedBytes: 512 * KiB },
      "512 KB / 1 MB",
      "Uploading",
      "animate-pulse bg-blue-500",
      "border-blue-500/40",
    ],
    [
      "uploading, bytes from its chunks",
      { status: "uploading", fileSize: 25 * MiB, completedChunks: [1] },
      "10 MB / 25 MB",
      "Uploading",
      "bg-blue-500",
      "border-blue-500/40",
    ],
    ["pending", { status: "pending" }, "1 MB", "Queued", "bg-muted-foreground", "border-blue-500/40"],
    [
      "paused",
      { status: "paused", uploadedBytes: 512 * KiB },
      "1 MB",
      "Paused",
      "bg-muted-foreground",
      "border-border/50",
    ],
    ["failed", { status: "failed" }, "1 MB", "Failed", "bg-red-500", "border-red-500/40"],
    ["unconfirmed", { status: "unconfirmed" }, "1 MB", "Not confirmed", "bg-amber-500", "border-amber-500/40"],
    ["processing", { status: "processing" }, "1 MB", "Processing", "animate-pulse bg-amber-500", "border-border/50"],
  ])("describes a %s upload under its frame", (_name, overrides, size, word, dot, border) => {
    const { card } = renderCard(overrides);
    expect(screen.getByTitle("u1.mov").textContent).toBe("u1.mov");
    expect(screen.getByTestId("upload-card-size").textContent).toBe(size);
    expect(screen.getByTestId("upload-card-word").textContent).toBe(word);
    expect(screen.getByTestId("upload-dot").className).toContain(dot);
    expect(card.className).toContain(border);
  });

  it("leaves out the description without card info", () => {
    renderCard({ status: "uploading" }, false);
    expect(screen.queryByTitle("u1.mov")).toBeNull();
    expect(screen.queryByTestId("upload-card-size")).toBeNull();
  });
});

describe("upload list row", () => {
  it.each<[UploadStatus, Partial<UploadItem>, string, string, string | null, string[]]>([
    ["uploading", { progress: 41.6 }, "lucide-upload", "42%", "42%", ["Pause", "Remove"]],
    ["paused", { chunksCompleted: 1, totalChunks: 4 }, "lucide-pause", "Paused 25%", "25%", ["Resume", "Remove"]],
    ["paused", { chunksCompleted: 0, totalChunks: 0 }, "lucide-pause", "Paused 0%", "0%", ["Resume", "Remove"]],
    ["failed", { error: "Boom" }, "lucide-alert-circle", "Failed", null, ["Retry", "Remove"]],
    ["unconfirmed", { error: "Maybe there" }, "lucide-alert-circle", "Not confirmed", null, ["Retry", "Remove"]],
    ["processing", {}, "lucide-loader2", "Processing", null, ["Remove"]],
    ["pending", {}, "lucide-clock", "Queued", null, ["Remove"]],
  ])("shows a %s upload (%o)", (status, overrides, icon, pill, bar, buttons) => {
    const { row } = renderRow({ status, ...overrides });
    expect(within(row).getByTestId("upload-row-tile").querySelector("svg")?.getAttribute("class")).toContain(icon);
    expect(within(row).getByTitle("u1.mov").textContent).toBe("u1.mov");
    expect(within(row).getByText("1 MB")).toBeTruthy();
    expect(within(row).getByTestId("upload-row-pill").textContent).toBe(pill);
    // The pill's words are short; the item's text is there in full.
    expect(within(row).getByTestId("upload-row-pill").getAttribute("title")).toBe(overrides.error ?? null);
    expect(within(row).queryByTestId("upload-row-progress")?.style.width ?? null).toBe(bar);
    expect(buttonLabels(row)).toEqual(buttons);
  });

  it.each([
    ["uploading", "Pause", "onPause"],
    ["paused", "Resume", "onResume"],
    ["failed", "Retry", "onRetry"],
    ["processing", "Remove", "onRemove"],
  ] as const)("hands the %s upload to its callback from %s", (status, button, callback) => {
    const { row, item, callbacks } = renderRow({ status });
    fireEvent.click(within(row).getByRole("button", { name: button }));
    expect(callbacks[callback]).toHaveBeenCalledWith(item);
  });

  it.each([
    ["failed", "border-red-500/40"],
    ["paused", "border-amber-500/40"],
    ["unconfirmed", "border-amber-500/40"],
    ["uploading", "border-blue-500/40"],
    ["pending", "border-blue-500/40"],
    ["processing", "border-transparent"],
  ] as const)("tints a %s row with %s", (status, border) => {
    expect(renderRow({ status }).row.className).toContain(border);
  });
});

describe("the action an upload's status offers", () => {
  it.each<[UploadStatus, ReturnType<typeof uploadActionOf>]>([
    ["uploading", "pause"],
    ["paused", "resume"],
    ["failed", "retry"],
    ["unconfirmed", "retry"],
    ["pending", undefined],
    ["processing", undefined],
    ["completed", undefined],
  ])("%s: %s", (status, action) => {
    expect(uploadActionOf(status)).toBe(action);
  });
});
