// What to do with a file already at a download's target, by the user's policy.
export type ExistingFileAction =
  | { action: "fresh" }
  | { action: "overwrite" }
  | { action: "rename" }
  | { action: "complete" }
  | { action: "resume"; downloadedBytes: number; progress: number };

// `expectedSize` 0 means the platform gave no size: a file on disk then
// cannot be judged complete, so it is resumed and the native side finds out.
export function decideExisting(strategy: string, sizeOnDisk: number, expectedSize: number): ExistingFileAction {
  if (sizeOnDisk <= 0) return { action: "fresh" };
  switch (strategy) {
    case "overwrite":
      return { action: "overwrite" };
    case "rename":
      return { action: "rename" };
    case "resume":
      if (expectedSize > 0 && sizeOnDisk >= expectedSize) return { action: "complete" };
      return {
        action: "resume",
        downloadedBytes: sizeOnDisk,
        progress: expectedSize > 0 ? Math.round((sizeOnDisk / expectedSize) * 100) : 0,
      };
    default:
      return { action: "fresh" };
  }
}
