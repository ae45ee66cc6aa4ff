import { cleanup, fireEvent, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { DownloadItem, UploadItem } from "../../../src/transfers/types";
import { onlyRow, renderPanel, rowTexts } from "./panel-harness";
import { download, KiB, MiB, upload } from "./queue-double";

afterEach(cleanup);

interface Shown {
  word: string;
  detail?: string | null;
  sub: string;
  percent?: string | null;
  buttons: string[];
}

const retryNotice = "Server busy, retrying in 4s (attempt 2/5)";

const uploadCases: [string, Partial<UploadItem>, Shown][] = [
  ["pending", {}, { word: "Queued", sub: "1 MB", buttons: ["Start", "Remove"] }],
  [
    "pending with a restart notice",
    { error: "Network lost. Retrying automatically…" },
    { word: "Queued", detail: "Network lost. Retrying automatically…", sub: "1 MB", buttons: ["Start", "Remove"] },
  ],
  [
    "uploading at 0 % without a speed",
    { status: "uploading" },
    { word: "Active", detail: "-- MB/s · -- left", sub: "0 / 1 MB", buttons: ["Pause", "Remove"] },
  ],
  [
    "uploading at speed 0",
    { status: "uploading", speed: 0 },
    { word: "Active", detail: "Starting...", sub: "0 / 1 MB", buttons: ["Pause", "Remove"] },
  ],
  [
    "uploading with speed and time left",
    { status: "uploading", progress: 50, uploadedBytes: 512 * KiB, speed: 1536, eta: 125 },
    {
      word: "Active",
      detail: "1.5 KB/s · 2m 5s left",
      sub: "512 KB / 1 MB",
      percent: "50%",
      buttons: ["Pause", "Remove"],
    },
  ],
  [
    "uploading with a speed but no time left yet",
    { status: "uploading", progress: 12.6, uploadedBytes: 128 * KiB, speed: 2 * MiB },
    { word: "Active", detail: "2 MB/s · -- left", sub: "128 KB / 1 MB", percent: "13%", buttons: ["Pause", "Remove"] },
  ],
  [
    "uploading, bytes counted from its confirmed chunks",
    { status: "uploading", progress: 60, fileSize: 25 * MiB, completedChunks: [0, 2, 2], speed: 0 },
    { word: "Active", detail: "Starting...", sub: "15 MB / 25 MB", percent: "60%", buttons: ["Pause", "Remove"] },
  ],
  [
    "uploading with a progress note",
    { status: "uploading", speed: 0, error: "Resuming from server state" },
    { word: "Active", detail: "Starting...", sub: "0 / 1 MB", buttons: ["Pause", "Remove"] },
  ],
  [
    "paused part way",
    { status: "paused", progress: 30, uploadedBytes: 300 * KiB },
    { word: "Paused", sub: "300 KB / 1 MB", percent: "30%", buttons: ["Start", "Remove"] },
  ],
  ["paused at 0 %", { status: "paused" }, { word: "Paused", sub: "1 MB", buttons: ["Start", "Remove"] }],
  [
    "paused with a note",
    { status: "paused", error: "Upload paused" },
    { word: "Paused", detail: "Upload paused", sub: "1 MB", buttons: ["Start", "Remove"] },
  ],
  [
    "failed",
    { status: "failed", progress: 40, error: "File changed on disk" },
    { word: "Failed", detail: "File changed on disk", sub: "1 MB", percent: "40%", buttons: ["Retry", "Remove"] },
  ],
  ["failed without a text", { status: "failed" }, { word: "Failed", sub: "1 MB", buttons: ["Retry", "Remove"] }],
  [
    "unconfirmed",
    {
      status: "unconfirmed",
      error:
        "Upload not confirmed: the platform may already have this video. Check the project before sending the file again.",
    },
    {
      word: "Not confirmed",
      detail:
        "Upload not confirmed: the platform may already have this video. Check the project before sending the file again.",
      sub: "1 MB",
      buttons: ["Retry", "Remove"],
    },
  ],
  [
    "processing",
    { status: "processing", progress: 100, error: "Processing video" },
    { word: "Processing", sub: "1 MB", percent: "100%", buttons: ["Remove"] },
  ],
  [
    "completed",
    { status: "completed", progress: 100 },
    { word: "Done", sub: "1 MB", percent: "100%", buttons: ["Remove"] },
  ],
  [
    "of a status the panel does not know",
    { status: "stalled" as UploadItem["status"] },
    { word: "stalled", sub: "1 MB", buttons: ["Remove"] },
  ],
];

const downloadCases: [string, Partial<DownloadItem>, Shown][] = [
  ["pending, not placed yet", {}, { word: "Queued", sub: "2 KB", buttons: ["Start", "Remove"] }],
  [
    "downloading",
    { status: "downloading", localPath: "/dl/Project/Cuts/v.mp4", progress: 12.4, speed: 1536, eta: 125 },
    {
      word: "Active",
      detail: "1.5 KB/s · 2m 5s left",
      sub: "2 KB",
      percent: "12%",
      buttons: ["Open folder", "Pause", "Remove"],
    },
  ],
  [
    "downloading, just started",
    { status: "downloading", localPath: "/dl/v.mp4", speed: 0 },
    { word: "Active", detail: "Starting...", sub: "2 KB", buttons: ["Open folder", "Pause", "Remove"] },
  ],
  [
    "downloading, no sample yet",
    { status: "downloading", localPath: "/dl/v.mp4" },
    { word: "Active", detail: "-- MB/s · -- left", sub: "2 KB", buttons: ["Open folder", "Pause", "Remove"] },
  ],
  [
    "downloading through a retry",
    { status: "downloading", localPath: "/dl/v.mp4", speed: 1536, error: retryNotice },
    { word: "Active", detail: retryNotice, sub: "2 KB", buttons: ["Open folder", "Pause", "Remove"] },
  ],
  [
    "being verified",
    { status: "downloading", localPath: "/dl/v.mp4", speed: 0, error: "Verifying..." },
    { word: "Active", detail: "Starting...", sub: "2 KB", buttons: ["Open folder", "Remove"] },
  ],
  [
    "paused",
    { status: "paused", localPath: "/dl/v.mp4", progress: 50 },
    { word: "Paused", sub: "2 KB", percent: "50%", buttons: ["Open folder", "Start", "Remove"] },
  ],
  [
    "pending with a notice",
    { error: "Connection restored — resuming…" },
    { word: "Queued", detail: "Connection restored — resuming…", sub: "2 KB", buttons: ["Start", "Remove"] },
  ],
  [
    "failed",
    { status: "failed", localPath: "/dl/v.mp4", error: "File incomplete: 1 KB of 2 KB" },
    {
      word: "Failed",
      detail: "File incomplete: 1 KB of 2 KB",
      sub: "2 KB",
      buttons: ["Open folder", "Retry", "Remove"],
    },
  ],
  [
    "failed before it was placed",
    { status: "failed", error: "No download link" },
    { word: "Failed", detail: "No download link", sub: "2 KB", buttons: ["Retry", "Remove"] },
  ],
  [
    "completed",
    { status: "completed", localPath: "/dl/v.mp4", progress: 100 },
    { word: "Done", sub: "2 KB", percent: "100%", buttons: ["Open folder", "Verify download", "Remove"] },
  ],
  ["without a size", { sizeBytes: undefined }, { word: "Queued", sub: "0 B", buttons: ["Start", "Remove"] }],
];

const expected = (shown: Shown) => ({ detail: null, percent: null, ...shown });

describe("upload rows", () => {
  it.each(uploadCases)("show an upload %s", (_name, overrides, shown) => {
    renderPanel({ uploads: [upload("u1", overrides)] });
    const { label, ...texts } = rowTexts(onlyRow());
    expect(label).toBe("u1.mov");
    expect(texts).toEqual(expected(shown));
  });

  it.each([
    ["Start", { status: "pending" }, (item: UploadItem) => ["resumeUpload", item]],
    ["Start", { status: "paused" }, (item: UploadItem) => ["resumeUpload", item]],
    ["Pause", { status: "uploading" }, (item: UploadItem) => ["pauseUpload", item.id]],
    ["Retry", { status: "failed" }, (item: UploadItem) => ["retryUpload", item]],
    ["Remove", { status: "uploading" }, (item: UploadItem) => ["removeUpload", item.id]],
    ["Remove", { status: "processing" }, (item: UploadItem) => ["removeUpload", item.id]],
  ] as const)("call the queue from %s of a %o upload", (button, overrides, call) => {
    const item = upload("u1", overrides);
    const { calls } = renderPanel({ uploads: [item] });
    fireEvent.click(within(onlyRow()).getByTitle(button));
    expect(calls).toEqual([call(item)]);
  });
});

describe("download rows", () => {
  it.each(downloadCases)("show a download %s", (_name, overrides, shown) => {
    renderPanel({ downloads: [download("v1", overrides)] }, "downloads");
    const { label, ...texts } = rowTexts(onlyRow());
    expect(label).toBe("v1.mp4");
    expect(texts).toEqual(expected(shown));
  });

  it.each([
    ["Cuts/Day 1/take.mov", "take.mov"],
    ["take.mov", "take.mov"],
    ["Cuts/", "Cuts/"],
  ])("name the file of %s as %s", (relativePath, label) => {
    renderPanel({ downloads: [download("v1", { relativePath })] }, "downloads");
    expect(rowTexts(onlyRow()).label).toBe(label);
  });

  it.each([
    ["Start", { status: "pending" }, (item: DownloadItem) => ["requeueDownload", item]],
    ["Start", { status: "paused" }, (item: DownloadItem) => ["requeueDownload", item]],
    ["Pause", { status: "downloading" }, (item: DownloadItem) => ["pauseDownload", item]],
    ["Retry", { status: "failed" }, (item: DownloadItem) => ["requeueDownload", item]],
    ["Remove", { status: "downloading" }, (item: DownloadItem) => ["removeDownload", item.videoId]],
    ["Remove", { status: "completed" }, (item: DownloadItem) => ["removeDownload", item.videoId]],
  ] as const)("call the queue from %s of a %o download", (button, overrides, call) => {
    const item = download("v1", { localPath: "/dl/v1.mp4", ...overrides });
    const { calls } = renderPanel({ downloads: [item] }, "downloads");
    fireEvent.click(within(onlyRow()).getByTitle(button));
    expect(calls).toEqual([call(item)]);
  });

  it("verifies a completed download through the planner and reveals its file", async () => {
    const item = download("v1", { status: "completed", localPath: "/dl/Project/Cuts/v1.mp4" });
    const { calls, extras } = renderPanel({ downloads: [item] }, "downloads");
    extras.openPath.mockRejectedValue("explorer failed");
    fireEvent.click(within(onlyRow()).getByTitle("Verify download"));
    fireEvent.click(within(onlyRow()).getByTitle("Open folder"));
    await Promise.resolve();
    expect(extras.verifyDownload).toHaveBeenCalledWith(item);
    expect(extras.openPath).toHaveBeenCalledWith("/dl/Project/Cuts/v1.mp4");
    expect(calls).toEqual([]);
  });
});

describe("row looks", () => {
  it.each([
    ["pending", "bg-orange-500", "text-amber-500/80"],
    ["uploading", "bg-orange-500", "text-orange-500"],
    ["processing", "bg-blue-500", "text-blue-500"],
    ["completed", "bg-green-500", "text-green-600"],
    ["failed", "bg-destructive", "text-destructive"],
    ["paused", "bg-orange-500", "text-muted-foreground"],
  ] as const)("draw a %s upload with a %s bar and its word in %s", (status, bar, word) => {
    renderPanel({ uploads: [upload("u1", { status, progress: 40 })] });
    const row = onlyRow();
    expect(within(row).getByTestId("transfer-progress").className).toContain(bar);
    expect(within(row).getByTestId("transfer-progress").style.width).toBe("40%");
    expect(within(row).getByTestId("transfer-status").firstElementChild?.className).toContain(word);
  });

  it("marks a selected row and a failed row", () => {
    renderPanel({ uploads: [upload("a"), upload("b", { status: "failed" })], selectedUploadIds: new Set(["a"]) });
    const [selected, failed] = [onlyRowNamed("a.mov"), onlyRowNamed("b.mov")];
    expect(selected.className).toContain("border-orange-500/60");
    expect(failed.className).toContain("border-destructive/30");
    expect(failed.className).not.toContain("border-orange-500/60");
  });
});

function onlyRowNamed(label: string): HTMLElement {
  const row = document.querySelector(`[data-testid="transfer-row"]:has([title="${label}"])`);
  if (!(row instanceof HTMLElement)) throw new Error(`no row ${label}`);
  return row;
}
