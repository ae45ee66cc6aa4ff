// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { UploadItem } from "../../src/transfers/types";
import {
  completionVerdict,
  fileModifiedText,
  isoTime,
  judgedThroughHandle,
  readFileCheck,
  recordedVersion,
  resumeVerdict,
  unreadableAtPath,
  unrecorded,
  versionOf,
  type CompletionVerdict,
  type FileVersion,
  type ResumeVerdict,
} from "../../src/transfers/uploads/file-version";

// The item's recorded size, and the host's answers as it shapes them: a
// time in whole milliseconds, null before 1970, and size 0 and no time where
// nothing is at the path.
const fileSize = 10;
const valid = (size: number, mtime: number | null) => ({ valid: true, currentSize: size, currentMtime: mtime });
const invalid = (reason: string, size = 0, mtime: number | null = null) => ({
  valid: false,
  reason,
  currentSize: size,
  currentMtime: mtime,
});
const sameFile = valid(fileSize, 5_000);
const missing = invalid("File not found: /media/u1.mov");
const resized = invalid("File size changed: was 10 bytes, now 11 bytes.", 11, 5_000);

type Recorded = Pick<UploadItem, "fileMtimeMs" | "fileMtimeRecorded">;
const at5000: Recorded = { fileMtimeMs: 5_000, fileMtimeRecorded: true };
const at0: Recorded = { fileMtimeMs: 0, fileMtimeRecorded: true };
const before1970: Recorded = { fileMtimeMs: null, fileMtimeRecorded: true };
const noTime: Recorded = {};

describe("the version an item recorded", () => {
  it.each<[string, Recorded, FileVersion]>([
    ["a time", at5000, { recorded: true, mtime: 5_000 }],
    ["a time of an earlier version, without the flag", { fileMtimeMs: 5_000 }, { recorded: true, mtime: 5_000 }],
    ["a time, the flag false", { fileMtimeMs: 5_000, fileMtimeRecorded: false }, { recorded: true, mtime: 5_000 }],
    ["time 0", at0, { recorded: true, mtime: 0 }],
    ["a time before 1970", before1970, { recorded: true, mtime: null }],
    ["the flag alone", { fileMtimeRecorded: true }, { recorded: true, mtime: null }],
    ["no time", noTime, unrecorded],
    ["0 of an earlier version, without the flag", { fileMtimeMs: 0 }, unrecorded],
    ["a negative time without the flag", { fileMtimeMs: -1 }, unrecorded],
    ["null without the flag", { fileMtimeMs: null }, unrecorded],
  ])("%s", (_name, item, expected) => {
    expect(recordedVersion(item)).toEqual(expected);
  });

  it("unrecorded holds no time", () => {
    expect(unrecorded).toEqual({ recorded: false, mtime: 0 });
  });
});

describe("the host's answer about the file", () => {
  it.each<[string, unknown, ReturnType<typeof readFileCheck>]>([
    [
      "the file there",
      sameFile,
      { invalid: false, reason: undefined, missing: false, size: 10, hasMtime: true, mtime: 5_000 },
    ],
    [
      "its time before 1970",
      valid(10, null),
      { invalid: false, reason: undefined, missing: false, size: 10, hasMtime: true, mtime: null },
    ],
    [
      "nothing at the path",
      missing,
      { invalid: true, reason: missing.reason, missing: true, size: 0, hasMtime: true, mtime: null },
    ],
    [
      "another size",
      resized,
      { invalid: true, reason: resized.reason, missing: false, size: 11, hasMtime: true, mtime: 5_000 },
    ],
    [
      "metadata that cannot be read",
      invalid("Cannot read file metadata: Permission denied"),
      {
        invalid: true,
        reason: "Cannot read file metadata: Permission denied",
        missing: false,
        size: 0,
        hasMtime: true,
        mtime: null,
      },
    ],
    [
      "a valid answer that names no file found",
      { valid: true, reason: "File not found", currentSize: 10 },
      { invalid: false, reason: "File not found", missing: false, size: 10, hasMtime: false, mtime: undefined },
    ],
    [
      "an answer without a time",
      { valid: true, currentSize: 10 },
      { invalid: false, reason: undefined, missing: false, size: 10, hasMtime: false, mtime: undefined },
    ],
    [
      "a validity that is not false",
      { valid: "false", currentSize: 10 },
      { invalid: false, reason: undefined, missing: false, size: 10, hasMtime: false, mtime: undefined },
    ],
    [
      "no object",
      "File not found",
      { invalid: false, reason: undefined, missing: false, size: undefined, hasMtime: false, mtime: undefined },
    ],
    [
      "null",
      null,
      { invalid: false, reason: undefined, missing: false, size: undefined, hasMtime: false, mtime: undefined },
    ],
  ])("%s", (_name, answer, expected) => {
    expect(readFileCheck(answer)).toEqual(expected);
  });
});

describe("the version a new upload records from the file as it is at its start", () => {
  it.each<[string, unknown, FileVersion | undefined]>([
    ["a time", sameFile, { recorded: true, mtime: 5_000 }],
    ["time 0", valid(10, 0), { recorded: true, mtime: 0 }],
    ["a negative time", valid(10, -1_000), { recorded: true, mtime: -1_000 }],
    ["before 1970, the file not empty", valid(10, null), { recorded: true, mtime: null }],
    ["null for a file that is empty", invalid("File is empty"), undefined],
    ["null for nothing at the path", missing, undefined],
    ["null with no size", { valid: true, currentMtime: null }, undefined],
    ["no time", { valid: true, currentSize: 10 }, undefined],
    ["a time that is no number", valid(10, "5000" as never), undefined],
  ])("%s", (_name, answer, expected) => {
    expect(versionOf(readFileCheck(answer))).toEqual(expected);
  });
});

// What the recorded size and time allow, the file as the host now answers
// for it at its path: a held upload resumes or starts afresh; a run's chunks
// complete as one version, or not. `undefined`: the host could not answer.
describe("what a recorded size and time allow", () => {
  it.each<[string, Recorded, unknown, ResumeVerdict, CompletionVerdict | undefined]>([
    ["a time, the same file", at5000, sameFile, "resume", "complete"],
    ["a time, the file newer", at5000, valid(10, 6_000), "start afresh", "modified"],
    ["a time, the file older (a copy from a backup)", at5000, valid(10, 4_000), "start afresh", "modified"],
    ["a time, the file now at time 0", at5000, valid(10, 0), "start afresh", "modified"],
    ["a time, the file now before 1970", at5000, valid(10, null), "start afresh", "modified"],
    ["a time, another size", at5000, resized, "invalid", "size changed"],
    ["a time, nothing at the path", at5000, missing, "invalid", "size changed"],
    ["a time, an answer without a time", at5000, { valid: true, currentSize: 10 }, "resume", "complete"],
    ["a time, an answer without size or time", at5000, { valid: true }, "resume", "complete"],
    ["a time, the host could not answer", at5000, undefined, "resume", undefined],
    ["a time of an earlier version, the same file", { fileMtimeMs: 5_000 }, sameFile, "resume", "complete"],
    [
      "a time of an earlier version, the file newer",
      { fileMtimeMs: 5_000 },
      valid(10, 6_000),
      "start afresh",
      "modified",
    ],
    ["time 0, the file still at 0", at0, valid(10, 0), "resume", "complete"],
    ["time 0, the file rewritten", at0, valid(10, 6_000), "start afresh", "modified"],
    ["time 0, the file now before 1970", at0, valid(10, null), "start afresh", "modified"],
    ["before 1970, the file still before", before1970, valid(10, null), "resume", "complete"],
    ["before 1970, the file now at 0", before1970, valid(10, 0), "start afresh", "modified"],
    ["before 1970, the file rewritten", before1970, sameFile, "start afresh", "modified"],
    ["before 1970, another size", before1970, invalid("File size changed", 11, null), "invalid", "size changed"],
    ["no time, the same file", noTime, sameFile, "start afresh", "complete"],
    ["no time, the file newer", noTime, valid(10, 6_000), "start afresh", "complete"],
    ["no time, another size", noTime, resized, "invalid", "size changed"],
    ["no time, nothing at the path", noTime, missing, "invalid", "size changed"],
    ["no time, the host could not answer", noTime, undefined, "start afresh", undefined],
    ["0 of an earlier version, the file at 0", { fileMtimeMs: 0 }, valid(10, 0), "start afresh", "complete"],
  ])("%s", (_name, item, answer, resume, completion) => {
    const version = recordedVersion(item);
    const check = answer === undefined ? undefined : readFileCheck(answer);
    expect(resumeVerdict(version, check)).toBe(resume);
    if (check !== undefined) expect(completionVerdict(version, fileSize, check)).toBe(completion);
  });
});

// Before completing: the path's answer, unless every chunk was read through
// the run's handle and nothing is at the path any more; then the file the
// handle holds is judged, by the handle's answer.
function judgedBeforeCompleting(
  item: Recorded,
  allThroughHandle: boolean,
  atPath: unknown,
  throughHandle: unknown,
): [string, CompletionVerdict] {
  const pathCheck = readFileCheck(atPath);
  const byHandle = judgedThroughHandle(allThroughHandle, pathCheck);
  const check = byHandle ? readFileCheck(throughHandle) : pathCheck;
  return [byHandle ? "handle" : "path", completionVerdict(recordedVersion(item), fileSize, check)];
}

describe("what a recorded size and time allow through a handle", () => {
  it.each<[string, Recorded, boolean, unknown, unknown, [string, CompletionVerdict]]>([
    ["moved away, the file held unchanged", at5000, true, missing, sameFile, ["handle", "complete"]],
    ["moved away, the file held rewritten", at5000, true, missing, valid(10, 6_000), ["handle", "modified"]],
    ["moved away, the file held resized", at5000, true, missing, resized, ["handle", "size changed"]],
    ["moved away, time 0 held unchanged", at0, true, missing, valid(10, 0), ["handle", "complete"]],
    ["moved away, before 1970 held unchanged", before1970, true, missing, valid(10, null), ["handle", "complete"]],
    ["moved away, before 1970 held rewritten", before1970, true, missing, sameFile, ["handle", "modified"]],
    ["moved away, no time, the file held", noTime, true, missing, valid(10, 6_000), ["handle", "complete"]],
    [
      "moved away, the handle gone",
      at5000,
      true,
      missing,
      invalid("Upload file handle not found: h1"),
      ["handle", "size changed"],
    ],
    ["moved away, some chunks read by path", at5000, false, missing, sameFile, ["path", "size changed"]],
    ["still at its path", at5000, true, valid(10, 6_000), sameFile, ["path", "modified"]],
    ["resized at its path", at5000, true, resized, sameFile, ["path", "size changed"]],
    [
      "its path unreadable",
      at5000,
      true,
      invalid("Cannot read file metadata: Permission denied"),
      sameFile,
      ["path", "size changed"],
    ],
  ])("%s", (_name, item, allThroughHandle, atPath, throughHandle, expected) => {
    expect(judgedBeforeCompleting(item, allThroughHandle, atPath, throughHandle)).toEqual(expected);
  });
});

// Without a handle the chunks are read by path: what the host cannot find,
// open or read there gets no upload.
describe("a file that cannot be read at its path", () => {
  it.each<[string, unknown, boolean]>([
    ["the file there", sameFile, false],
    ["nothing at the path", missing, true],
    ["metadata that cannot be read", invalid("Cannot read file metadata: Permission denied (os error 13)"), true],
    ["a file that cannot be opened", invalid("Cannot open file for reading: Permission denied (os error 13)"), true],
    ["a file whose first byte cannot be read", invalid("File is not readable: Is a directory (os error 21)"), true],
    ["another size", resized, false],
    ["an empty file", invalid("File is empty", 0, 5_000), false],
    ["another reason", invalid("File is busy", 10, 5_000), false],
    ["a valid answer in the words of a missing file", { ...sameFile, reason: "File not found" }, false],
  ])("%s", (_name, answer, expected) => {
    expect(unreadableAtPath(readFileCheck(answer))).toBe(expected);
  });
});

describe("times in the log", () => {
  it.each<[unknown, string]>([
    [5_000, "1970-01-01T00:00:05.000Z"],
    [0, "1970-01-01T00:00:00.000Z"],
    [-1_000, "1969-12-31T23:59:59.000Z"],
    [null, "null"],
    [undefined, "undefined"],
    [8.64e15 + 1, "8640000000000001"],
    ["5000", "5000"],
  ])("%j shows as %s", (ms, expected) => {
    expect(isoTime(ms)).toBe(expected);
  });

  it("the user's text for a file changed under its upload", () => {
    expect(fileModifiedText).toBe("File modified during upload");
  });
});
