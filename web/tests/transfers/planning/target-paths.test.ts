import { describe, expect, it } from "vitest";
import type { FolderNode } from "../../../src/api/records";
import {
  downloadRelativePath,
  folderPathOf,
  joinUnderRoot,
  renamedFileName,
  safeSegments,
} from "../../../src/transfers/queue/planning/target-paths";

const tree: FolderNode[] = [
  { id: "f1", name: "Footage", children: [{ id: "f2", name: "Day 1", children: [{ id: "f3", name: "Cam A" }] }] },
  { id: "f4", name: "Edits" },
];

describe("safeSegments", () => {
  it.each([
    ["plain name", "clip.mp4", ["clip.mp4"]],
    ["parent steps", "../../etc/passwd", ["etc", "passwd"]],
    ["a lone dot pair", "..", []],
    ["dots and blanks that Windows trims to a parent step", ".. /x", ["x"]],
    ["an absolute path", "/etc/cron.d/job", ["etc", "cron.d", "job"]],
    ["backslashes", "..\\..\\Windows\\System32", ["Windows", "System32"]],
    ["a drive letter", "C:\\Users\\me", ["Users", "me"]],
    ["a drive-relative start", "D:", []],
    ["NUL characters", "clip\0.mp4", ["clip.mp4"]],
    ["a name of NULs", "\0\0", []],
    ["control characters", "a\u0001b\u001b[31mc\u007fd\ne\r\tf.mp4", ["a_b_[31mc_d_e__f.mp4"]],
    ["a C1 control", "clip\u009b.mp4", ["clip_.mp4"]],
    ["a name of one line break", "\n", ["_"]],
    ["a device name", "NUL.mp4", ["_NUL.mp4"]],
    ["a device name without extension", "com1", ["_com1"]],
    ["a name that only starts like a device", "console.mp4", ["console.mp4"]],
    ["empty names between separators", "a//b\\\\c", ["a", "b", "c"]],
  ])("%s", (_case, raw, expected) => {
    expect(safeSegments(raw)).toEqual(expected);
  });
});

describe("joinUnderRoot", () => {
  it.each([
    ["/dl", ["Launch", "clip.mp4"], "/dl/Launch/clip.mp4"],
    ["C:\\Downloads\\", ["Launch"], "C:\\Downloads/Launch"],
    ["/", ["a"], "/a"],
    ["/dl", [], "/dl"],
  ])("%s + %j", (root, segments, expected) => {
    expect(joinUnderRoot(root, segments)).toBe(expected);
  });
});

describe("folderPathOf", () => {
  it.each([
    ["f3", "Footage/Day 1/Cam A"],
    ["f4", "Edits"],
    ["missing", ""],
    [null, ""],
  ])("%s", (id, expected) => {
    expect(folderPathOf(tree, id)).toBe(expected);
  });
});

describe("downloadRelativePath", () => {
  it.each([
    ["a video in a folder", { id: "v", filename: "a.mp4", folderId: "f2" }, "Footage/Day 1/a.mp4"],
    [
      "its own relative path with a folder",
      { id: "v", filename: "a.mp4", folderId: "f2", relativePath: "x/a.mp4" },
      "x/a.mp4",
    ],
    [
      "a relative path that is the name",
      { id: "v", filename: "x/a.mp4", folderId: "f2", relativePath: "x/a.mp4" },
      "Footage/Day 1/x/a.mp4",
    ],
    ["no folder, a plain relative path", { id: "v", filename: "a.mp4", relativePath: "b.mp4" }, "b.mp4"],
    ["no folder, no name", { id: "v9" }, "v9"],
    ["name before filename falls back", { id: "v", name: "n.mov" }, "n.mov"],
  ])("%s", (_case, video, expected) => {
    expect(downloadRelativePath(video, tree)).toBe(expected);
  });
});

describe("renamedFileName", () => {
  it.each([
    ["clip.mp4", 3, "clip (3).mp4"],
    ["README", 1, "README (1)"],
    [".hidden", 1, " (1).hidden"],
    ["archive.tar.gz", 2, "archive.tar (2).gz"],
  ])("%s, %i", (name, n, expected) => {
    expect(renamedFileName(name, n)).toBe(expected);
  });
});
