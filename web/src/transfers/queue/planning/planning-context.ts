import type { Project } from "../../../api/records";
import { downloadLinkOf, fetchDownloadOptions } from "../../downloads/download-links";
import type { DownloadItem } from "../../types";
import { planTarget, TakenPaths, type TargetPlan } from "./download-targets";
import { fetchManifest, type ListedVideo, type ManifestEntry } from "./listings";
import type { PlanningStatus } from "./planning-status";
import { pickFromFileDialog } from "./file-dialog";
import type { PlannerDeps } from "./ports";

// What the download planners share: the download root, the queue's view of
// what is already planned, the target of one video and the end of a run.

export interface PlannedVideo {
  videoId: string;
  folderId: string | null;
  size: number;
  downloadUrl?: string;
}

type QueuedPlan = Extract<TargetPlan, { kind: "queue" }>;

export function downloadItemOf(plan: QueuedPlan, video: PlannedVideo): DownloadItem {
  return {
    videoId: video.videoId,
    filename: plan.filename,
    relativePath: plan.relativePath,
    rootName: plan.rootName,
    folderId: video.folderId,
    localPath: plan.localPath,
    sizeBytes: String(video.size),
    overwrite: plan.overwrite,
    downloadUrl: video.downloadUrl ?? "",
    progress: plan.progress,
    downloadedBytes: plan.downloadedBytes,
    status: "pending",
  };
}

export const plannedOf = (video: ListedVideo): PlannedVideo => ({
  videoId: video.id,
  folderId: video.folderId,
  size: video.size,
});

export const joinPath = (folderPath: string, name: string): string => (folderPath ? `${folderPath}/${name}` : name);

// Collects the plans of one run: items to queue and the files found complete.
export class PlanRun {
  readonly items: DownloadItem[] = [];
  complete = 0;
  resuming = 0;

  add(plan: TargetPlan, video: PlannedVideo): void {
    if (plan.kind === "complete") {
      this.complete++;
      return;
    }
    if (plan.resuming) this.resuming++;
    this.items.push(downloadItemOf(plan, video));
  }
}

const withCounts = (head: string, parts: [number, string][]): string =>
  [head, ...parts.filter(([count]) => count > 0).map(([count, text]) => `${count} ${text}`)].join(" · ");

export function createPlanningContext(deps: PlannerDeps, status: PlanningStatus) {
  const { session, settings, queue, invoke, dialog } = deps;
  const downloads = () => queue.getSnapshot().downloads;

  async function pickDownloadRoot(): Promise<string | null> {
    const picked = await pickFromFileDialog(dialog, { directory: true, multiple: false });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return null;
    settings.setDownloadRoot(path);
    return path;
  }

  function lookUpDownloadOptions(videoId: string): Promise<unknown> {
    const { apiUrl, sessionToken } = session.getSnapshot();
    return fetchDownloadOptions(videoId, apiUrl, sessionToken, deps.fetch);
  }

  return {
    deps,
    status,
    api: session.api,
    pickDownloadRoot,
    resolveDownloadRoot: async (): Promise<string | null> => {
      const { downloadRoot, askDownloadPath } = settings.getSnapshot();
      return downloadRoot && !askDownloadPath ? downloadRoot : pickDownloadRoot();
    },
    queuedIds: () => new Set(downloads().map((item) => item.videoId)),
    takenPaths: () => new TakenPaths([...downloads().map((item) => item.localPath), ...queue.storedDownloadPaths()]),
    isPending: (videoId: string) => downloads().some((item) => item.videoId === videoId && item.status === "pending"),
    lookUpLink: async (videoId: string) => downloadLinkOf(await lookUpDownloadOptions(videoId)),
    lookUpDownloadOptions,
    planVideo: (root: string, rootName: string, path: string, video: PlannedVideo, taken: TakenPaths) =>
      planTarget(
        { root, rootName, path, fallbackName: video.videoId, expectedSize: video.size },
        settings.getSnapshot().conflictStrategy,
        taken,
        invoke,
      ),
    finishQueuing: (head: string, run: PlanRun, counts: [number, string][]): void => {
      status.notice(withCounts(head, counts));
      if (run.items.length > 0) queue.addDownloads(run.items);
      deps.showDownloads();
      status.clearNoticeAfter(3000);
    },
    manifestEntriesOrNone: async (project: Project): Promise<ManifestEntry[]> => {
      status.notice("Checking project manifest...");
      try {
        return (await fetchManifest(session.api, project.id)).items ?? [];
      } catch (failure) {
        console.warn("Could not fetch manifest, falling back to discovery", failure);
        return [];
      }
    },
  };
}

export type PlanningContext = ReturnType<typeof createPlanningContext>;
