// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createDownloadVerifier } from "../../../src/transfers/queue/planning/verify-downloads";
import { downloadItem, settle, startOnFakeTime, stopOnFakeTime, type Harness } from "./support/queue-harness";

let h: Harness;
let verifier: ReturnType<typeof createDownloadVerifier>;

beforeEach(async () => {
  h = await startOnFakeTime();
  h.native.answers.set("verify_download_file", () => ({ status: "complete", message: "File verified complete" }));
  verifier = createDownloadVerifier({
    queue: h.queue,
    invoke: h.native.invoke,
    lookUpLink: (videoId) => Promise.resolve(`https://storage.test/${videoId}`),
  });
});
afterEach(async () => {
  await stopOnFakeTime(h);
});

const completed = (videoId: string) => downloadItem(videoId, { status: "completed", progress: 100 });

describe("a download being verified", () => {
  it.each<[string, () => Promise<void> | void]>([
    [
      "Remove",
      () => {
        h.queue.removeDownload("c1");
      },
    ],
    ["Remove selected", () => (h.queue.toggleDownloadSelection("c1"), h.queue.handleRemoveSelectedDownloads())],
    ["Clear All", () => h.queue.handleClearAllDownloads()],
    [
      "Pause All, then Remove",
      async () => {
        await h.queue.handlePauseAllDownloads();
        h.queue.removeDownload("c1");
      },
    ],
  ])("%s leaves its complete file on disk", async (_name, action) => {
    h.queue.addDownloads([completed("c1")]);
    const release = h.native.hold("verify_download_file");
    const verifying = verifier.verifyDownload(h.download("c1"));
    await settle();
    expect(h.download("c1")).toMatchObject({ status: "downloading", error: "Verifying..." });
    await action();
    release();
    await verifying;
    await settle();
    expect(h.native.callsOf("delete_download_file")).toEqual([]);
    expect(h.queue.getSnapshot().downloads).toEqual([]);
  });
});

describe("Verify All", () => {
  it("verifies only what is still completed when its turn comes", async () => {
    h.queue.addDownloads([completed("c1"), completed("c2")]);
    const release = h.native.hold("verify_download_file");
    const all = verifier.handleVerifyAll();
    await settle();
    h.queue.requeueDownload(h.download("c2"));
    await settle();
    expect(h.services.download("c2")).toBeDefined();
    release();
    await all;
    expect(h.native.callsOf("verify_download_file").map((args) => args.localPath)).toEqual([
      "/downloads/Project/c1.mp4",
    ]);
    expect(h.download("c1").status).toBe("completed");
    expect(h.download("c2")).toMatchObject({ status: "downloading" });
    expect(h.download("c2").error).toBeUndefined();
  });
});
