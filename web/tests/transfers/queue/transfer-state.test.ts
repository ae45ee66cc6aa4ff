import { describe, expect, it } from "vitest";
import { buildDownloadState, normalizeForSave, normalizeOnLoad } from "../../../src/transfers/queue/transfer-state";
import type { DownloadItem } from "../../../src/transfers/types";
import { downloadItem, uploadItem } from "./support/queue-harness";

type Fields = Partial<DownloadItem>;

describe("a status through a save and the next load", () => {
  it.each<[string, Fields, Fields, Fields]>([
    [
      "downloading",
      { status: "downloading", retryAt: 5 },
      { status: "pending", autoResume: true },
      { status: "pending", autoResume: true },
    ],
    [
      "pending, waiting for a restart",
      { status: "pending", retryAt: 5, autoResume: false },
      { status: "pending", autoResume: true },
      { status: "pending", autoResume: true },
    ],
    [
      "paused to resume by itself",
      { status: "paused", autoResume: true },
      { status: "paused", autoResume: true },
      { status: "pending", autoResume: true },
    ],
    [
      "paused by the user",
      { status: "paused", autoResume: false },
      { status: "paused", autoResume: false },
      { status: "paused", autoResume: false },
    ],
    [
      "failed",
      { status: "failed", autoResume: false, error: "boom" },
      { status: "failed", error: "boom" },
      { status: "failed", error: "boom" },
    ],
    ["completed", { status: "completed" }, { status: "completed" }, { status: "completed" }],
  ])("%s", (_name, fields, stored, loaded) => {
    const item = downloadItem("v1", { ...fields, speed: 9, eta: 9, lastUpdated: 9, downloadUrl: "https://link" });
    const saved = buildDownloadState([item], [], 1).items[0] as DownloadItem;
    expect(saved).toMatchObject({ ...stored, speed: 0, eta: 0, lastUpdated: 0 });
    expect(saved).not.toHaveProperty("downloadUrl");
    if (saved.status === "pending") expect(saved).not.toHaveProperty("retryAt");
    expect(normalizeOnLoad(saved, "downloading")).toMatchObject(loaded);
  });

  it("treats an upload's own active status and its processing like the download's", () => {
    const uploading = normalizeForSave(uploadItem("u1", { status: "uploading", retryAt: 5 }), "uploading");
    expect(uploading).toMatchObject({ status: "pending", autoResume: true });
    expect(uploading).not.toHaveProperty("retryAt");
    expect(normalizeForSave(uploadItem("u2", { status: "processing" }), "uploading").status).toBe("processing");
  });
});
