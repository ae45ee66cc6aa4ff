import { describe, expect, it } from "vitest";
import { typedInvoke, type Invoke } from "../../../src/shell";
import { planTarget, TakenPaths, type TargetRequest } from "../../../src/transfers/queue/planning/download-targets";

// A disk of file sizes behind get_file_info; a missing path fails as the
// native command does.
function diskOf(entries: Record<string, number>): Invoke {
  return typedInvoke((_cmd, args = {}) => {
    const size = entries[String(args.path)];
    return size === undefined ? Promise.reject("Cannot read file: not found") : Promise.resolve({ name: "x", size });
  });
}

const request = (overrides: Partial<TargetRequest> = {}): TargetRequest => ({
  root: "/dl",
  rootName: "Launch",
  path: "Footage/clip.mp4",
  fallbackName: "v1",
  expectedSize: 100,
  ...overrides,
});

const target = "/dl/Launch/Footage/clip.mp4";

describe("the existing-file policy", () => {
  it.each([
    [
      "resume, nothing on disk",
      "resume",
      {},
      100,
      { localPath: target, overwrite: false, progress: 0, downloadedBytes: 0 },
    ],
    [
      "resume, a partial file",
      "resume",
      { [target]: 40 },
      100,
      { localPath: target, progress: 40, downloadedBytes: 40, resuming: true },
    ],
    [
      "resume, unknown size with a partial file",
      "resume",
      { [target]: 40 },
      0,
      { localPath: target, progress: 0, downloadedBytes: 40, resuming: true },
    ],
    [
      "resume, an empty file counts as none",
      "resume",
      { [target]: 0 },
      100,
      { localPath: target, downloadedBytes: 0, resuming: false },
    ],
    [
      "overwrite, a file there",
      "overwrite",
      { [target]: 70 },
      100,
      { localPath: target, overwrite: true, progress: 0, downloadedBytes: 0 },
    ],
    ["overwrite, nothing there", "overwrite", {}, 100, { localPath: target, overwrite: false }],
    [
      "rename, a file there",
      "rename",
      { [target]: 70 },
      100,
      { localPath: "/dl/Launch/Footage/clip (1).mp4", filename: "clip (1).mp4", overwrite: false },
    ],
    [
      "an unknown policy keeps the file",
      "ask",
      { [target]: 70 },
      100,
      { localPath: target, overwrite: false, downloadedBytes: 0 },
    ],
  ])("%s", async (_case, strategy, disk, expectedSize, expected) => {
    const plan = await planTarget(request({ expectedSize }), strategy, new TakenPaths([]), diskOf(disk));
    expect(plan).toMatchObject({ kind: "queue", ...expected });
  });

  it.each([
    ["the whole file", 100],
    ["more than expected", 120],
  ])("resume judges %s complete", async (_case, onDisk) => {
    const plan = await planTarget(request(), "resume", new TakenPaths([]), diskOf({ [target]: onDisk }));
    expect(plan).toEqual({ kind: "complete", filename: "clip.mp4" });
  });

  it("renames past every existing candidate, an empty one included", async () => {
    const disk = diskOf({
      [target]: 5,
      "/dl/Launch/Footage/clip (1).mp4": 5,
      "/dl/Launch/Footage/clip (2).mp4": 0,
    });
    const plan = await planTarget(request(), "rename", new TakenPaths([]), disk);
    expect(plan).toMatchObject({ filename: "clip (3).mp4", relativePath: "Footage/clip (3).mp4" });
  });

  it("renames a video outside any folder without an empty folder", async () => {
    const disk = diskOf({ "/dl/Launch/README": 5 });
    const plan = await planTarget(request({ path: "README" }), "rename", new TakenPaths([]), disk);
    expect(plan).toMatchObject({ localPath: "/dl/Launch/README (1)", relativePath: "README (1)" });
  });
});

describe("two downloads never share a target", () => {
  it.each([
    ["a name repeated in a folder", ["Footage/clip.mp4", "Footage/clip.mp4"]],
    ["duplicate sibling folders", ["Footage/clip.mp4", "Footage/clip.mp4", "Footage/clip.mp4"]],
    ["names that collapse", ["../Footage/clip.mp4", "Footage/./clip.mp4", "Footage\\clip.mp4"]],
    ["names that differ only in case", ["Footage/clip.mp4", "footage/CLIP.mp4"]],
  ])("%s", async (_case, paths) => {
    const taken = new TakenPaths([]);
    const targets: string[] = [];
    for (const path of paths) {
      const plan = await planTarget(request({ path }), "resume", taken, diskOf({}));
      if (plan.kind === "queue") targets.push(plan.localPath.toLowerCase());
    }
    expect(new Set(targets).size).toBe(paths.length);
  });

  it("a path already in the download list is taken", async () => {
    const plan = await planTarget(request(), "overwrite", new TakenPaths([target]), diskOf({}));
    expect(plan).toMatchObject({ filename: "clip (1).mp4", overwrite: false });
  });

  it("a file judged complete keeps its path from a later namesake", async () => {
    const taken = new TakenPaths([]);
    const disk = diskOf({ [target]: 100 });
    expect(await planTarget(request(), "resume", taken, disk)).toMatchObject({ kind: "complete" });
    expect(await planTarget(request(), "resume", taken, disk)).toMatchObject({ filename: "clip (1).mp4" });
  });
});

describe("containment", () => {
  it.each([
    ["parent steps", "../../../etc/passwd", "/dl/Launch/etc/passwd"],
    ["an absolute name", "/etc/passwd", "/dl/Launch/etc/passwd"],
    ["a drive path", "C:\\Windows\\clip.mp4", "/dl/Launch/Windows/clip.mp4"],
    ["a name that is a parent step", "Footage/..", "/dl/Launch/Footage/v1"],
    ["a name of nothing, an id of nothing", "\0", "/dl/Launch/video"],
  ])("%s", async (_case, path, expected) => {
    const fallbackName = path === "\0" ? ".." : "v1";
    const plan = await planTarget(request({ path, fallbackName }), "resume", new TakenPaths([]), diskOf({}));
    expect(plan).toMatchObject({ localPath: expected });
  });

  it("a hostile root name stays below the root", async () => {
    const plan = await planTarget(
      request({ rootName: "..\\..", path: "a.mp4" }),
      "resume",
      new TakenPaths([]),
      diskOf({}),
    );
    expect(plan).toMatchObject({ localPath: "/dl/a.mp4", rootName: "" });
  });
});
