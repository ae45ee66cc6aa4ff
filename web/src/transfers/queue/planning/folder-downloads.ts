import type { FolderNode, Project } from "../../../api/records";
import { downloadLinkOf } from "../../downloads/download-links";
import { isDownloadable, listFolderVideos, uniqueBy, type ListedVideo, type ManifestEntry } from "./listings";
import { joinPath, plannedOf, PlanRun, type PlanningContext } from "./planning-context";
import { delay } from "./ports";
import { findFolder, folderPathOf, videoNameOf } from "./target-paths";

// A folder with its subfolders, and the folders selected in the sidebar.
export function createFolderDownloads(context: PlanningContext) {
  const { api, deps, status } = context;
  const { library, timers } = deps;

  // The folder's own videos first, then its subfolders', all of a level at once.
  async function collectFolderVideos(node: FolderNode): Promise<ListedVideo[]> {
    const own = await listFolderVideos(api, node.id);
    const below = await Promise.all((node.children ?? []).map(collectFolderVideos));
    return [...own, ...below.flat()];
  }

  async function folderLink(
    video: ListedVideo,
    name: string,
    links: Map<string, string | undefined>,
  ): Promise<string | undefined> {
    const listed = links.get(video.id);
    if (listed) return listed;
    status.notice(`Fetching URL for ${name}...`);
    await delay(timers, 50);
    try {
      const body = await context.lookUpDownloadOptions(video.id);
      const link = downloadLinkOf(body);
      if (!link) console.error(`Failed to get download URL for ${name}:`, body);
      return link ?? undefined;
    } catch (failure) {
      console.error(`Error fetching URL for ${name}:`, failure);
      return undefined;
    }
  }

  async function planFolder(project: Project, node: FolderNode, root: string, entries: ManifestEntry[]): Promise<void> {
    status.notice(`Scanning for videos in ${node.name}...`);
    const queued = context.queuedIds();
    const videos = uniqueBy(await collectFolderVideos(node), (video) => video.id).filter(
      (video) => !queued.has(video.id) && isDownloadable(video),
    );
    if (videos.length === 0) {
      status.notice("No new videos found to download.");
      status.clearNoticeAfter(3000);
      return;
    }
    status.notice(`Preparing downloads for ${videos.length} videos from ${node.name}...`);
    const links = new Map(entries.map((entry) => [entry.videoId, entry.downloadUrl]));
    const taken = context.takenPaths();
    const tree = library.getSnapshot().folderTree;
    const run = new PlanRun();
    for (const video of videos) {
      const name = videoNameOf(video);
      const path = joinPath(folderPathOf(tree, video.folderId), name);
      const plan = await context.planVideo(root, project.name, path, plannedOf(video), taken);
      const downloadUrl = plan.kind === "complete" ? undefined : await folderLink(video, name, links);
      if (plan.kind === "complete" || downloadUrl) run.add(plan, { ...plannedOf(video), downloadUrl });
    }
    if (run.items.length === 0) {
      status.notice("No videos could be prepared for download.");
      status.clearNoticeAfter(3000);
      return;
    }
    context.finishQueuing(`Queuing ${run.items.length} videos`, run, [
      [run.complete, "already complete (skipped)"],
      [run.resuming, "resuming from partial"],
    ]);
  }

  async function planFolderWithRoot(node: FolderNode, root: string, entries?: ManifestEntry[]): Promise<void> {
    const project = library.getSnapshot().currentProject;
    if (!project) return;
    status.setPreparing(true);
    status.notice(`Scanning folder ${node.name}...`);
    try {
      await planFolder(project, node, root, entries ?? (await context.manifestEntriesOrNone(project)));
    } catch (failure) {
      console.error("Failed to download folder", failure);
      status.clearNotice();
    } finally {
      status.setPreparing(false);
    }
  }

  // Without entries (a folder row's own action) the manifest is fetched first.
  async function downloadFolder(node: FolderNode, givenRoot?: string, entries?: ManifestEntry[]): Promise<void> {
    if (!library.getSnapshot().currentProject) return;
    const root = givenRoot ?? (await context.resolveDownloadRoot());
    if (root) await planFolderWithRoot(node, root, entries);
  }

  // The caller empties its selection once this has ended.
  async function downloadSelectedFolders(selectedFolderIds: readonly string[]): Promise<void> {
    const project = library.getSnapshot().currentProject;
    if (selectedFolderIds.length === 0 || !project) return;
    const root = await context.resolveDownloadRoot();
    if (!root) return;
    status.setPreparing(true);
    const entries = await context.manifestEntriesOrNone(project);
    const tree = library.getSnapshot().folderTree;
    const nodes = selectedFolderIds.flatMap((id) => findFolder(tree, id) ?? []);
    if (nodes.length === 0) {
      status.setPreparing(false);
      status.clearNotice();
    }
    for (const node of nodes) await planFolderWithRoot(node, root, entries);
  }

  return { downloadFolder, downloadSelectedFolders };
}
