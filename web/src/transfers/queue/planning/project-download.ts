import type { Project } from "../../../api/records";
import { errorText } from "../../../lib/failure-text";
import type { DownloadItem } from "../../types";
import {
  fetchManifest,
  isDownloadable,
  listProjectVideos,
  uniqueBy,
  type ListedVideo,
  type ManifestEntry,
} from "./listings";
import { joinPath, plannedOf, PlanRun, type PlanningContext } from "./planning-context";
import { delay } from "./ports";
import { allFolders, folderPathOf, videoNameOf } from "./target-paths";

// A whole project: from its download manifest, or, without one, from the
// listings of the project and each of its folders.
export function createProjectDownload(context: PlanningContext) {
  const { api, deps, status } = context;
  const { library, queue, timers } = deps;

  async function queueManifest(root: string, rootName: string, entries: ManifestEntry[]): Promise<void> {
    const queued = context.queuedIds();
    const taken = context.takenPaths();
    const tree = library.getSnapshot().folderTree;
    const run = new PlanRun();
    for (const entry of uniqueBy(entries, (e) => e.videoId)) {
      if (queued.has(entry.videoId)) continue;
      const path = joinPath(folderPathOf(tree, entry.folderId), entry.filename || entry.name || entry.videoId);
      run.add(await context.planVideo(root, rootName, path, entry, taken), entry);
    }
    context.finishQueuing(`Queuing ${run.items.length} files`, run, [[run.complete, "already complete (skipped)"]]);
  }

  async function discoverProjectVideos(project: Project): Promise<ListedVideo[]> {
    status.notice("Discovering project files...");
    const folders = allFolders(library.getSnapshot().folderTree);
    const lists = await Promise.all([
      listProjectVideos(api, project.id),
      ...folders.map((folder) => listProjectVideos(api, project.id, folder.id)),
    ]);
    const queued = context.queuedIds();
    return uniqueBy(lists.flat(), (video) => video.id).filter(
      (video) => !queued.has(video.id) && isDownloadable(video),
    );
  }

  // Plans what the listings hold; the links are looked up once queued.
  async function queueDiscovered(project: Project, root: string): Promise<DownloadItem[]> {
    const videos = await discoverProjectVideos(project);
    if (videos.length === 0) {
      status.clearNotice();
      return [];
    }
    const taken = context.takenPaths();
    const tree = library.getSnapshot().folderTree;
    const run = new PlanRun();
    for (const video of videos) {
      const path = joinPath(folderPathOf(tree, video.folderId), videoNameOf(video));
      run.add(await context.planVideo(root, project.name, path, plannedOf(video), taken), plannedOf(video));
    }
    context.finishQueuing(`Queuing ${run.items.length} files`, run, [[run.complete, "already complete (skipped)"]]);
    return run.items;
  }

  // The queue may have started, paused or removed an item meanwhile: only an
  // item still waiting takes the link or the failure.
  async function lookUpLinks(items: readonly DownloadItem[]): Promise<void> {
    for (const { videoId } of items) {
      await delay(timers, 100);
      if (!context.isPending(videoId)) continue;
      const patch = await context.lookUpLink(videoId).then(
        (link) =>
          link ? { downloadUrl: link } : { status: "failed" as const, error: "Metadata fetch failed (No URL)" },
        (failure: unknown) => ({ status: "failed" as const, error: errorText(failure) || String(failure) }),
      );
      if (context.isPending(videoId)) queue.patchDownload(videoId, patch);
    }
  }

  async function planProject(project: Project, root: string): Promise<DownloadItem[]> {
    try {
      const manifest = await fetchManifest(api, project.id);
      if (!manifest.items) return await queueDiscovered(project, root);
      await queueManifest(root, manifest.rootName ?? project.name, manifest.items);
    } catch (failure) {
      console.error("Failed to start project download", failure);
      status.notice(`Error: ${errorText(failure) || String(failure)}`);
      status.clearNoticeAfter(5000);
    }
    return [];
  }

  async function downloadProject(): Promise<void> {
    const project = library.getSnapshot().currentProject;
    if (!project) return;
    const root = await context.resolveDownloadRoot();
    if (!root) return;
    status.setPreparing(true);
    status.notice(`Preparing download for ${project.name}...`);
    const toLookUp = await planProject(project, root).finally(() => {
      status.setPreparing(false);
    });
    await lookUpLinks(toLookUp);
  }

  return downloadProject;
}
