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
