import type { UploadItem } from "../../types";
import { isReadyStatus, listProjectVideos, type ListedVideo } from "./listings";
import type { IntervalHandle, PlannerDeps } from "./ports";

export const processingPollMs = 8000;

const keyOf = (folderId: string | null | undefined, name: string | undefined): string =>
  `${folderId ?? ""}::${(name ?? "").toLowerCase()}`;

const createdTime = (video: ListedVideo): number => {
  const time = Date.parse(video.createdAt ?? "");
  return Number.isNaN(time) ? -Infinity : time;
};

// An upload creates its video when it completes, so of the videos with its
// folder and name the newest is its own; an older namesake that is ready
// says nothing about it. Without creation times the listing's first counts.
export function createdVideoIsReady(
  upload: Pick<UploadItem, "folderId" | "fileName">,
  videos: readonly ListedVideo[],
): boolean {
  const key = keyOf(upload.folderId, upload.fileName);
  let newest: ListedVideo | undefined;
  for (const video of videos) {
    if (keyOf(video.folderId, video.filename || video.name) !== key) continue;
    if (!newest || createdTime(video) > createdTime(newest)) newest = video;
  }
  return newest !== undefined && isReadyStatus(newest.status);
}

// Polls the open project's listing while it has uploads the server is still
// processing, and marks those whose video is ready "completed". It reads its
// own listing and leaves the library's video list alone.
export function startProcessingWatch({ session, library, queue, timers }: PlannerDeps): () => void {
  let timer: IntervalHandle | undefined;
  let setUpFor = "";

  async function tick(): Promise<void> {
    const { currentProject, currentFolderId } = library.getSnapshot();
    if (!currentProject) return;
    const videos = await listProjectVideos(session.api, currentProject.id, currentFolderId).catch(() => undefined);
    if (!videos) return;
    for (const upload of queue.getSnapshot().uploads) {
      if (upload.projectId !== currentProject.id || upload.status !== "processing") continue;
      if (createdVideoIsReady(upload, videos)) queue.patchUpload(upload.id, { status: "completed" });
    }
  }

  function stopTimer(): void {
    if (timer !== undefined) timers.clearInterval(timer);
    timer = undefined;
  }

  // Set up again whenever what it depends on changes, so the first poll comes
  // a full period after the change.
  function reconsider(): void {
    const { currentProject, currentFolderId } = library.getSnapshot();
    const { apiUrl, sessionToken } = session.getSnapshot();
    const processing = currentProject
      ? queue.getSnapshot().uploads.filter((u) => u.projectId === currentProject.id && u.status === "processing").length
      : 0;
    const next = JSON.stringify([processing, currentProject?.id, currentFolderId, apiUrl, sessionToken]);
    if (next === setUpFor) return;
    setUpFor = next;
    stopTimer();
    if (processing > 0) {
      timer = timers.setInterval(() => {
        void tick();
      }, processingPollMs);
    }
  }

  const unsubscribes = [session, library, queue].map((store) => store.subscribe(reconsider));
  reconsider();
  return () => {
    for (const unsubscribe of unsubscribes) unsubscribe();
    stopTimer();
  };
}
