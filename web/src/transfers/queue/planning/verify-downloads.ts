import { fieldOf, textField } from "../../../api/http-json";
import { errorText } from "../../../lib/failure-text";
import type { Invoke } from "../../../shell";
import type { DownloadItem, DownloadPatch } from "../../types";
import type { QueuePort } from "./ports";

interface VerifyDeps {
  queue: QueuePort;
  invoke: Invoke;
  lookUpLink: (videoId: string) => Promise<string | null>;
}

const stopped = { speed: 0, eta: 0 };

function patchForVerdict(verdict: unknown): DownloadPatch {
  switch (fieldOf(verdict, "status")) {
    case "incomplete":
    case "missing":
      // Queued again: the queue downloads what is missing.
      return { ...stopped, status: "pending", downloadUrl: undefined, error: undefined, lastUpdated: 0 };
    case "complete":
      return { ...stopped, status: "completed", progress: 100, error: undefined };
    default:
      return { ...stopped, status: "failed", error: textField(verdict, "message") ?? "Verification failed" };
  }
}

export function createDownloadVerifier({ queue, invoke, lookUpLink }: VerifyDeps) {
  async function verdictOf(item: DownloadItem & { localPath: string }): Promise<DownloadPatch> {
    try {
      const streamUrl = await lookUpLink(item.videoId);
      return patchForVerdict(await invoke("verify_download_file", { localPath: item.localPath, streamUrl }));
    } catch (failure) {
      // Nothing was judged, so the file is not reported as verified.
      return { ...stopped, status: "failed", error: `Verification failed: ${errorText(failure) || String(failure)}` };
    }
  }

  async function verifyDownload(item: DownloadItem): Promise<void> {
    const { localPath } = item;
    if (!localPath) return;
    queue.patchDownload(item.videoId, { ...stopped, status: "downloading", error: "Verifying..." });
    await queue.runVerification(item.videoId, () => verdictOf({ ...item, localPath }));
  }

  const completedNow = (videoId: string) =>
    queue.getSnapshot().downloads.find((item) => item.videoId === videoId && item.status === "completed");

  // One after another. An item queued again or removed before its turn has a
  // run of its own, or none: only what is still completed then is verified.
  async function handleVerifyAll(): Promise<void> {
    const completed = queue.getSnapshot().downloads.filter((item) => item.status === "completed" && item.localPath);
    for (const { videoId } of completed) {
      const item = completedNow(videoId);
      if (item) await verifyDownload(item);
    }
  }

  return { verifyDownload, handleVerifyAll };
}
