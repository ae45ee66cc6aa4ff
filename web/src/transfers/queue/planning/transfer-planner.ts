import { createFolderDownloads } from "./folder-downloads";
import { createPlanningContext } from "./planning-context";
import { createPlanningStatus } from "./planning-status";
import type { PlannerDeps } from "./ports";
import { startProcessingWatch } from "./processing-watch";
import { createProjectDownload } from "./project-download";
import { createUploadPlanner } from "./upload-planner";
import { createDownloadVerifier } from "./verify-downloads";
import { createVideoDownloads } from "./video-downloads";

export type { PlannerDeps } from "./ports";
export { systemPlannerTimers } from "./ports";
export type { PlanningState } from "./planning-status";
export { downloadRelativePath, folderPathOf } from "./target-paths";

// Turns the user's requests into queued transfers: downloads of videos,
// folders and projects with their target paths, verification of finished
// downloads, uploads of files and folders, and the watch that marks uploads
// completed once the server has processed them.
export function createTransferPlanner(deps: PlannerDeps) {
  const status = createPlanningStatus(deps.timers);
  const context = createPlanningContext(deps, status);
  return {
    state: status.state,
    pickDownloadRoot: context.pickDownloadRoot,
    resolveDownloadRoot: context.resolveDownloadRoot,
    ...createVideoDownloads(context),
    downloadProject: createProjectDownload(context),
    ...createFolderDownloads(context),
    ...createDownloadVerifier({ queue: deps.queue, invoke: deps.invoke, lookUpLink: context.lookUpLink }),
    ...createUploadPlanner(deps),
    // Runs until the returned function is called (at unmount).
    startProcessingWatch: () => startProcessingWatch(deps),
  };
}

export type TransferPlanner = ReturnType<typeof createTransferPlanner>;
