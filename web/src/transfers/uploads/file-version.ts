import { fieldOf } from "../../api/http-json";
import type { UploadItem } from "../types";

// Which version of its file an upload's chunks are of: the rules over what
// the host answers about the file (at its path, or through a handle) and the
// size and time recorded with the item.

export const fileModifiedText = "File modified during upload";

// The host's validation answer, read once.
export interface FileCheck {
  // The host said no, for `reason`.
  invalid: boolean;
  reason: unknown;
  // Nothing is at the path.
  missing: boolean;
  size: unknown;
  // Whether the answer names a time, and the time: null before 1970.
  hasMtime: boolean;
  mtime: unknown;
}

// The host's own words for a path where nothing is, and for a file it could
// not open or read; the one place they are read.
const notFoundReason = "File not found";
const unreadableReasons = [
  notFoundReason,
  "Cannot read file metadata",
  "Cannot open file for reading",
  "File is not readable",
];

// Nothing is at the path, or what is there cannot be opened or read.
export const unreadableAtPath = (check: FileCheck): boolean =>
  check.invalid && unreadableReasons.some((words) => String(check.reason).startsWith(words));

export function readFileCheck(answer: unknown): FileCheck {
  const reason = fieldOf(answer, "reason");
  const invalid = fieldOf(answer, "valid") === false;
  return {
    invalid,
    reason,
    missing: invalid && String(reason).startsWith(notFoundReason),
    size: fieldOf(answer, "currentSize"),
    hasMtime: typeof answer === "object" && answer !== null && "currentMtime" in answer,
    mtime: fieldOf(answer, "currentMtime"),
  };
}

// The time the upload is tied to, as the host reported it when it was
// recorded: 0, or null for a time before 1970, among them.
export interface FileVersion {
  recorded: boolean;
  mtime: number | null;
}

export const unrecorded: FileVersion = { recorded: false, mtime: 0 };

// Earlier versions recorded only times above 0, without the flag.
export function recordedVersion(item: Pick<UploadItem, "fileMtimeMs" | "fileMtimeRecorded">): FileVersion {
  const recorded = item.fileMtimeRecorded === true || (typeof item.fileMtimeMs === "number" && item.fileMtimeMs > 0);
  return recorded ? { recorded, mtime: item.fileMtimeMs ?? null } : unrecorded;
}

// Any time but the recorded one is another version of the file: a copy
// restored from a backup is older, not newer. A time recorded as 0 or null
// is compared like any other, since a rewrite gives the file a new one.
export const modifiedSince = (version: FileVersion, check: FileCheck): boolean =>
  version.recorded && check.hasMtime && check.mtime !== version.mtime;

// The chunks of a new upload are of the file as it is now: what the host
// reports at the run's start is what later answers are compared with, 0 and
// null (before 1970) too. A null that only says the file could not be read
// is no time.
export function versionOf(check: FileCheck): FileVersion | undefined {
  const { mtime, size } = check;
  if (typeof mtime === "number") return { recorded: true, mtime };
  if (mtime === null && typeof size === "number" && size > 0) return { recorded: true, mtime: null };
  return undefined;
}

// What a held upload may do with its file as it is now. Without a recorded
// time a rewrite since the held chunks were sent cannot be told apart from
// the same file: resuming could complete a mix, so it starts afresh. A
// check the host could not answer (undefined) does not hold it back.
export type ResumeVerdict = "resume" | "invalid" | "start afresh";

export function resumeVerdict(version: FileVersion, check: FileCheck | undefined): ResumeVerdict {
  if (check?.invalid === true) return "invalid";
  if (!version.recorded) return "start afresh";
  return check !== undefined && modifiedSince(version, check) ? "start afresh" : "resume";
}

// The chunks sent are one version of the file only if it still has the size
// and time it had when the run began.
export type CompletionVerdict = "complete" | "size changed" | "modified";

export function completionVerdict(version: FileVersion, fileSize: number, check: FileCheck): CompletionVerdict {
  if (typeof check.size === "number" && check.size !== fileSize) return "size changed";
  return modifiedSince(version, check) ? "modified" : "complete";
}

// A path that leads nowhere says nothing about the file a handle holds: when
// every chunk of the run was read through the handle, that file is judged
// instead, through the handle.
export const judgedThroughHandle = (allThroughHandle: boolean, check: FileCheck): boolean =>
  allThroughHandle && check.missing;

// For the log only: a time the validation reports as null (before the epoch)
// or out of the date range shows as it came instead of failing the run.
export function isoTime(ms: unknown): string {
  const date = new Date(typeof ms === "number" ? ms : Number.NaN);
  return Number.isNaN(date.getTime()) ? String(ms) : date.toISOString();
}
