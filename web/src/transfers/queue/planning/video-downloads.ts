import { pathSegment } from "../../../api/client";
import { fieldOf, strictJson, textField } from "../../../api/http-json";
import type { Project, Video } from "../../../api/records";
import { showToast } from "../../../lib/toast";
import { downloadOptionsOf, pickDownloadOption } from "../../downloads/download-links";
import { isStillProcessing, readVideo, type ListedVideo } from "./listings";
import { downloadItemOf, plannedOf, type PlanningContext } from "./planning-context";
import { downloadRelativePath, videoNameOf } from "./target-paths";

// Downloads of single videos: a card's own action and the selected videos.
export function createVideoDownloads(context: PlanningContext) {
  const { api, deps } = context;

  async function selectedLink(videoId: string): Promise<string> {
    const answer = await api.request("GET", `/api/videos/${pathSegment(videoId)}/downloads`);
    const json = strictJson(answer);
    if (!answer.ok || fieldOf(json, "success") === false) {
      const text = textField(json, "error") ?? textField(json, "message") ?? "Failed to get download URL";
      console.error("Download error:", text, json);
      showToast({ type: "error", message: text });
      throw new Error(text);
    }
    const options = downloadOptionsOf(json);
    if (!options || options.length === 0) throw new Error("No download options available");
    const chosen = pickDownloadOption(options);
    if (!chosen?.downloadUrl) {
      console.error("No downloadable URL in options", json);
      throw new Error("No downloadable URL available");
    }
    console.log(`[Download] Selected: type=${chosen.type}, format=${chosen.format}, size=${chosen.sizeFormatted}`);
    return chosen.downloadUrl;
  }

  async function queueOneVideo(video: ListedVideo, root: string, project: Project): Promise<void> {
    const planned = { ...plannedOf(video), downloadUrl: await selectedLink(video.id) };
    const path = downloadRelativePath(video, deps.library.getSnapshot().folderTree);
    const plan = await context.planVideo(root, project.name, path, planned, context.takenPaths());
    if (plan.kind === "complete") {
      showToast({ type: "success", message: `File already complete: ${plan.filename}` });
      return;
    }
    if (!context.queuedIds().has(video.id)) deps.queue.addDownloads([downloadItemOf(plan, planned)]);
  }

  // Rejects with the failure's text; only a refused link lookup shows a toast.
  async function downloadVideo(record: Video, givenRoot?: string): Promise<void> {
    const video = readVideo(record);
    if (!video) return;
    if (isStillProcessing(video.status)) {
      showToast({ type: "error", message: "File is still processing. Wait for it to finish before downloading." });
      return;
    }
    const root = givenRoot ?? (await context.resolveDownloadRoot());
    const project = deps.library.getSnapshot().currentProject;
    if (!root || !project || context.queuedIds().has(video.id)) return;
    try {
      await queueOneVideo(video, root, project);
    } catch (failure) {
      console.error("Failed to start download:", failure);
      throw failure;
    }
  }

  // The selected videos among those shown, in display order. One failure does
  // not stop the others; the user is told which ones could not be queued.
  async function downloadSelectedVideos(selectedIds: Iterable<string>, shownVideos: readonly Video[]): Promise<void> {
    const selected = new Set(selectedIds);
    if (selected.size === 0) return;
    const root = await context.resolveDownloadRoot();
    if (!root) return;
    const chosen = shownVideos.filter((video) => selected.has(video.id));
    const failed: string[] = [];
    for (const video of chosen) {
      await downloadVideo(video, root).catch(() => failed.push(videoNameOf(video)));
    }
    if (failed.length > 0) {
      showToast({
        type: "error",
        message: `Failed to queue ${failed.length} of ${chosen.length} videos: ${failed.join(", ")}`,
      });
    }
  }

  return { downloadVideo, downloadSelectedVideos };
}
