import type { Invoke } from "../../../shell";
import { decideExisting } from "./existing-file";
import { joinUnderRoot, pathKey, renamedFileName, safeSegments } from "./target-paths";

export interface TargetRequest {
  root: string;
  rootName: string;
  // The platform's path of the video below the root folder, its name last.
  path: string;
  // Used when the name itself is nothing a file can be called.
  fallbackName: string;
  expectedSize: number;
}

export type TargetPlan =
  | { kind: "complete"; filename: string }
  | {
      kind: "queue";
      filename: string;
      rootName: string;
      relativePath: string;
      localPath: string;
      overwrite: boolean;
      progress: number;
      downloadedBytes: number;
      resuming: boolean;
    };

// Paths that are already some download's target. Two downloads writing one
// file would corrupt each other, whatever the policy for files on disk.
export class TakenPaths {
  private readonly keys = new Set<string>();

  constructor(paths: Iterable<string | undefined>) {
    for (const path of paths) if (path) this.keys.add(pathKey(path));
  }

  has(path: string): boolean {
    return this.keys.has(pathKey(path));
  }

  take(path: string): void {
    this.keys.add(pathKey(path));
  }
}

export const maxRenameCandidates = 1000;

function splitTarget(path: string, fallbackName: string): { folders: string[]; fileName: string } {
  const parts = path.split(/[\\/]/);
  const last = parts.pop() ?? "";
  const fileName = safeSegments(last)[0] ?? (safeSegments(fallbackName).join("_") || "video");
  return { folders: safeSegments(parts.join("/")), fileName };
}

// The size of what is at the path, or undefined when nothing can be read there.
async function sizeAt(invoke: Invoke, path: string): Promise<number | undefined> {
  try {
    const size = ((await invoke("get_file_info", { path })) as { size?: unknown } | null)?.size;
    return typeof size === "number" ? size : 0;
  } catch {
    return undefined;
  }
}

export async function planTarget(
  request: TargetRequest,
  strategy: string,
  taken: TakenPaths,
  invoke: Invoke,
): Promise<TargetPlan> {
  const rootSegments = safeSegments(request.rootName);
  const { folders, fileName } = splitTarget(request.path, request.fallbackName);
  const localPathOf = (name: string) => joinUnderRoot(request.root, [...rootSegments, ...folders, name]);
  // Candidates in order: the name itself, then "name (1)", "name (2)", …; a
  // later search goes on where the earlier one stopped.
  let n = 0;
  const nextFree = async (probeDisk: boolean): Promise<string> => {
    for (; n <= maxRenameCandidates; n++) {
      const name = n === 0 ? fileName : renamedFileName(fileName, n);
      if (taken.has(localPathOf(name))) continue;
      if (probeDisk && (await sizeAt(invoke, localPathOf(name))) !== undefined) continue;
      n++;
      return name;
    }
    throw new Error(`No free file name for ${fileName}`);
  };

  let name = await nextFree(false);
  const decision = decideExisting(strategy, (await sizeAt(invoke, localPathOf(name))) ?? 0, request.expectedSize);
  if (decision.action === "rename") name = await nextFree(true);
  const localPath = localPathOf(name);
  // A file judged complete is this video's, so no later video may claim it.
  taken.take(localPath);
  if (decision.action === "complete") return { kind: "complete", filename: name };
  const resumed = decision.action === "resume" ? decision : undefined;
  return {
    kind: "queue",
    filename: name,
    rootName: rootSegments.join("/"),
    relativePath: [...folders, name].join("/"),
    localPath,
    overwrite: decision.action === "overwrite",
    progress: resumed?.progress ?? 0,
    downloadedBytes: resumed?.downloadedBytes ?? 0,
    resuming: resumed !== undefined,
  };
}
