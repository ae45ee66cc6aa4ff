import type { UploadRun } from "../../src/transfers/uploads/upload-run";

// Held by the type check, not run: a run reads the item it was handed (a save
// may still hold that object) and reports every change as a patch instead.
export function writesToTheHandedItem(run: UploadRun): void {
  // @ts-expect-error -- the handed item is read-only
  run.item.status = "failed";
  // @ts-expect-error -- the handed item is read-only
  run.item.uploadId = undefined;
  // @ts-expect-error -- the handed item is read-only
  run.item.completedChunks = [];
}

// Only the run's own methods change its phase, and a phase holds only what
// the run has there.
export function writesToTheRunsPhase(run: UploadRun): void {
  // @ts-expect-error -- the adopted upload is the run's to change
  run.uploadId = null;
  const phase = run.phase;
  if (phase.name === "checking the file") {
    // @ts-expect-error -- a run checking its file has no upload of its own yet
    phase.uploadId = "up-1";
  }
  if (phase.name === "sending chunks") {
    // @ts-expect-error -- the phase is read-only outside the run
    phase.handleId = null;
    // @ts-expect-error -- chunks are confirmed through the run
    phase.chunks = new Set([0]);
  }
}
