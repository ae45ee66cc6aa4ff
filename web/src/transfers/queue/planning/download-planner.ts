import { pathSegment } from "../../../api/client";
import { fieldOf, strictJson, textField } from "../../../api/http-json";
import type { FolderNode, Project, Video } from "../../../api/records";
import { errorText } from "../../../lib/failure-text";
import { showToast } from "../../../lib/toast";
import { downloadOptionsOf, getStreamUrl, pickDownloadOption } from "../../downloads/download-links";
import type { DownloadItem } from "../../types";
import { planTarget, TakenPaths, type TargetPlan } from "./download-targets";
import {
  fetchManifest,
  isDownloadable,
  isStillProcessing,
  listFolderVideos,
  listProjectVideos,
  readVideo,
  uniqueBy,
  type ListedVideo,
  type ManifestEntry,
} from "./listings";
import type { PlanningStatus } from "./planning-status";
import { delay, type PlannerDeps } from "./ports";
import { allFolders, downloadRelativePath, findFolder, folderPathOf, videoNameOf } from "./target-paths";

type QueuedPlan = Extract<TargetPlan, { kind: "queue" }>;

interface PlannedVideo {
  videoId: string;
  folderId: string | null;
  size: number;
  downloadUrl?: string;
}

function downloadItemOf(plan: QueuedPlan, video: PlannedVideo): DownloadItem {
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

const plannedOf = (video: ListedVideo): PlannedVideo => ({ videoId: video.id, folderId: video.folderId, size: video.size });

const joinPath = (folderPath: string, name: string): string => (folderPath ? `${folderPath}/${name}` : name);

const withCounts = (head: string, parts: [number, string][]): string =>
  [head, ...parts.filter(([count]) => count > 0).map(([count, text]) => `${count} ${text}`)].join(" · ");

// Collects the plans of one run: items to queue and the files found complete.
class PlanRun {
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

export function createDownloadPlanner(deps: PlannerDeps, status: PlanningStatus) {
  const { session, settings, library, queue, invoke, dialog, timers } = deps;
  const api = session.api;

  const queuedIds = () => new Set(queue.getSnapshot().downloads.map((item) => item.videoId));
  const takenPaths = () => new TakenPaths(queue.getSnapshot().downloads.map((item) => item.localPath));
  const isPending = (videoId: string) =>
    queue.getSnapshot().downloads.some((item) => item.videoId === videoId && item.status === "pending");
  const lookUpLink = (videoId: string) => {
    const { apiUrl, sessionToken } = session.getSnapshot();
    return getStreamUrl(videoId, apiUrl, sessionToken, deps.fetch);
  };

  const planVideo = (root: string, rootName: string, path: string, video: PlannedVideo, taken: TakenPaths) =>
    planTarget(
      { root, rootName, path, fallbackName: video.videoId, expectedSize: video.size },
      settings.getSnapshot().conflictStrategy,
      taken,
      invoke,
    );

  async function pickDownloadRoot(): Promise<string | null> {
    const picked = await dialog.open({ directory: true, multiple: false });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return null;
    settings.setDownloadRoot(path);
    return path;
  }

  async function resolveDownloadRoot(): Promise<string | null> {
    const { downloadRoot, askDownloadPath } = settings.getSnapshot();
    return downloadRoot && !askDownloadPath ? downloadRoot : pickDownloadRoot();
  }

  function finishQueuing(head: string, run: PlanRun, counts: [number, string][]): void {
    status.notice(withCounts(head, counts));
    if (run.items.length > 0) queue.addDownloads(run.items);
    deps.showDownloads();
    status.clearNoticeAfter(3000);
  }

  // --- one video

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
    const path = downloadRelativePath(video, library.getSnapshot().folderTree);
    const plan = await planVideo(root, project.name, path, planned, takenPaths());
    if (plan.kind === "complete") {
      showToast({ type: "success", message: `File already complete: ${plan.filename}` });
      return;
    }
    if (!queuedIds().has(video.id)) queue.addDownloads([downloadItemOf(plan, planned)]);
  }

  // Rejects with the failure's text; only a refused link lookup shows a toast.
  async function downloadVideo(record: Video, givenRoot?: string): Promise<void> {
    const video = readVideo(record);
    if (!video) return;
    if (isStillProcessing(video.status)) {
      showToast({ type: "error", message: "File is still processing. Wait for it to finish before downloading." });
      return;
    }
    const root = givenRoot ?? (await resolveDownloadRoot());
    const project = library.getSnapshot().currentProject;
    if (!root || !project) return;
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
    const root = await resolveDownloadRoot();
    if (!root) return;
    const chosen = shownVideos.filter((video) => selected.has(video.id));
    const failed: string[] = [];
    for (const video of chosen) {
      await downloadVideo(video, root).catch(() => failed.push(videoNameOf(video)));
    }
    if (failed.length > 0) {
      showToast({ type: "error", message: `Failed to queue ${failed.length} of ${chosen.length} videos: ${failed.join(", ")}` });
    }
  }

  // --- a whole project

  async function queueManifest(root: string, rootName: string, entries: ManifestEntry[]): Promise<void> {
    const queued = queuedIds();
    const taken = takenPaths();
    const tree = library.getSnapshot().folderTree;
    const run = new PlanRun();
    for (const entry of uniqueBy(entries, (e) => e.videoId)) {
      if (queued.has(entry.videoId)) continue;
      const path = joinPath(folderPathOf(tree, entry.folderId), entry.filename || entry.name || entry.videoId);
      run.add(await planVideo(root, rootName, path, entry, taken), entry);
    }
    finishQueuing(`Queuing ${run.items.length} files`, run, [[run.complete, "already complete (skipped)"]]);
  }

  async function discoverProjectVideos(project: Project): Promise<ListedVideo[]> {
    status.notice("Discovering project files...");
    const folders = allFolders(library.getSnapshot().folderTree);
    const lists = await Promise.all([
      listProjectVideos(api, project.id),
      ...folders.map((folder) => listProjectVideos(api, project.id, folder.id)),
    ]);
    const queued = queuedIds();
    return uniqueBy(lists.flat(), (video) => video.id).filter((video) => !queued.has(video.id) && isDownloadable(video));
  }

  // Plans what the listings hold; the links are looked up once queued.
  async function queueDiscovered(project: Project, root: string): Promise<DownloadItem[]> {
    const videos = await discoverProjectVideos(project);
    if (videos.length === 0) {
      status.clearNotice();
      return [];
    }
    const taken = takenPaths();
    const tree = library.getSnapshot().folderTree;
    const run = new PlanRun();
    for (const video of videos) {
      const path = joinPath(folderPathOf(tree, video.folderId), videoNameOf(video));
      run.add(await planVideo(root, project.name, path, plannedOf(video), taken), plannedOf(video));
    }
    finishQueuing(`Queuing ${run.items.length} files`, run, [[run.complete, "already complete (skipped)"]]);
    return run.items;
  }

  // The queue may have started, paused or removed an item meanwhile: only an
  // item still waiting takes the link or the failure.
  async function lookUpLinks(items: readonly DownloadItem[]): Promise<void> {
    for (const { videoId } of items) {
      await delay(timers, 100);
      if (!isPending(videoId)) continue;
      const patch = await lookUpLink(videoId).then(
        (link) => (link ? { downloadUrl: link } : { status: "failed" as const, error: "Metadata fetch failed (No URL)" }),
        (failure: unknown) => ({ status: "failed" as const, error: errorText(failure) || String(failure) }),
      );
      if (isPending(videoId)) queue.patchDownload(videoId, patch);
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
    const root = await resolveDownloadRoot();
    if (!root) return;
    status.setPreparing(true);
    status.notice(`Preparing download for ${project.name}...`);
    const toLookUp = await planProject(project, root).finally(() => {
      status.setPreparing(false);
    });
    await lookUpLinks(toLookUp);
  }

  // --- folders

  async function manifestEntriesOrNone(projectId: string): Promise<ManifestEntry[]> {
    status.notice("Checking project manifest...");
    try {
      return (await fetchManifest(api, projectId)).items ?? [];
    } catch (failure) {
      console.warn("Could not fetch manifest, falling back to discovery", failure);
      return [];
    }
  }

  // The folder's own videos first, then its subfolders', all of a level at once.
  async function collectFolderVideos(node: FolderNode): Promise<ListedVideo[]> {
    const own = await listFolderVideos(api, node.id);
    const below = await Promise.all((node.children ?? []).map(collectFolderVideos));
    return [...own, ...below.flat()];
  }

  async function folderLink(video: ListedVideo, name: string, entries: ManifestEntry[]): Promise<string | undefined> {
    const listed = entries.find((entry) => entry.videoId === video.id)?.downloadUrl;
    if (listed) return listed;
    status.notice(`Fetching URL for ${name}...`);
    await delay(timers, 50);
    try {
      const link = await lookUpLink(video.id);
      if (!link) console.error(`Failed to get download URL for ${name}:`, video.id);
      return link ?? undefined;
    } catch (failure) {
      console.error(`Error fetching URL for ${name}:`, failure);
      return undefined;
    }
  }

  async function planFolder(project: Project, node: FolderNode, root: string, entries: ManifestEntry[]): Promise<void> {
    status.notice(`Scanning for videos in ${node.name}...`);
    const queued = queuedIds();
    const videos = uniqueBy(await collectFolderVideos(node), (video) => video.id).filter(
      (video) => !queued.has(video.id) && isDownloadable(video),
    );
    if (videos.length === 0) {
      status.notice("No new videos found to download.");
      status.clearNoticeAfter(3000);
      return;
    }
    status.notice(`Preparing downloads for ${videos.length} videos from ${node.name}...`);
    const taken = takenPaths();
    const tree = library.getSnapshot().folderTree;
    const run = new PlanRun();
    for (const video of videos) {
      const name = videoNameOf(video);
      const plan = await planVideo(root, project.name, joinPath(folderPathOf(tree, video.folderId), name), plannedOf(video), taken);
      const downloadUrl = plan.kind === "complete" ? undefined : await folderLink(video, name, entries);
      if (plan.kind === "complete" || downloadUrl) run.add(plan, { ...plannedOf(video), downloadUrl });
    }
    if (run.items.length === 0) {
      status.notice("No videos could be prepared for download.");
      status.clearNoticeAfter(3000);
      return;
    }
    finishQueuing(`Queuing ${run.items.length} videos`, run, [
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
      await planFolder(project, node, root, entries ?? (await manifestEntriesOrNone(project.id)));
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
    const root = givenRoot ?? (await resolveDownloadRoot());
    if (root) await planFolderWithRoot(node, root, entries);
  }

  // The caller empties its selection once this has ended.
  async function downloadSelectedFolders(selectedFolderIds: readonly string[]): Promise<void> {
    const project = library.getSnapshot().currentProject;
    if (selectedFolderIds.length === 0 || !project) return;
    const root = await resolveDownloadRoot();
    if (!root) return;
    status.setPreparing(true);
    const entries = await manifestEntriesOrNone(project.id);
    const tree = library.getSnapshot().folderTree;
    const nodes = selectedFolderIds.flatMap((id) => findFolder(tree, id) ?? []);
    if (nodes.length === 0) {
      status.setPreparing(false);
      status.clearNotice();
    }
    for (const node of nodes) await planFolderWithRoot(node, root, entries);
  }

  return {
    pickDownloadRoot,
    resolveDownloadRoot,
    downloadVideo,
    downloadSelectedVideos,
    downloadProject,
    downloadFolder,
    downloadSelectedFolders,
    lookUpLink,
  };
}
