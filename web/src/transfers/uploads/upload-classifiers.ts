import { failureMatches, type TextPattern } from "../../lib/failure-text";
import { FileValidationFailed } from "./upload-run";

const sessionGonePattern: TextPattern = {
  words: [
    "nosuchupload",
    "no_such_upload",
    "specified upload does not exist",
    "upload id may be invalid",
    "already aborted",
    "upload has been aborted",
    "upload not found",
    "session has expired",
    "(410)",
  ],
};

const sourceMissingPattern: TextPattern = {
  words: ["nosuchkey", "not found", "no_such_key", "does not exist"],
  codes: ["404"],
};

const fatalPattern: TextPattern = {
  words: ["file size changed", "storage limit", "permission denied", "unauthorized", "invalid input"],
};

const urlExpiredPattern: TextPattern = {
  words: [
    "requesttimeout",
    "request has expired",
    "url expired",
    "token expired",
    "signaturedoesnotmatch",
    "expiredtoken",
    "http 401",
    "http 403",
  ],
};

export const isUploadSessionGone = (failure: unknown): boolean => failureMatches(failure, sessionGonePattern);

export const isSourceMissingError = (failure: unknown): boolean => failureMatches(failure, sourceMissingPattern);

export function isFatalUploadError(failure: unknown): boolean {
  if (failure instanceof FileValidationFailed) return true;
  if (isUploadSessionGone(failure)) return false;
  return isSourceMissingError(failure) || failureMatches(failure, fatalPattern);
}

export const isUrlExpiredError = (failure: unknown): boolean => failureMatches(failure, urlExpiredPattern);
