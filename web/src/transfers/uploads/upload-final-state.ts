import type { UploadPatch } from "../types";
import { errorText } from "../../lib/failure-text";
import { maxAutoRestarts, restartDelay } from "../shared/retry";
import { isFatalUploadError, isUploadSessionGone } from "./upload-classifiers";
import { CompletionUnconfirmed, completionUnconfirmedText, OwnRunEnd, RunStopped } from "./upload-run";

export { completionUnconfirmedText, uploadCancelledText } from "./upload-run";
export const unknownUploadErrorText = "Unknown upload error";
export const sessionGoneRestartText = "Previous upload session no longer exists — starting a new upload automatically…";

export interface FailedRun {
  // What the run failed with: one of its own ends, or a failure whose text
  // comes from the host or the platform.
  failure: unknown;
  // The service was paused or cancelled, or the run overtaken.
  stopped: boolean;
  // The item's failed runs before this one.
  retryCount: number;
  // Bytes of the chunks the server holds.
  confirmedBytes: number;
  // The multipart upload this run adopted.
  adoptedUploadId: string | null;
  // The multipart upload the item held when the run began, unless the run
  // discarded it.
  heldUploadId: string | undefined;
  // A completion was sent for the multipart upload the run holds.
  completionSent: boolean;
  now: number;
}

export interface FinalState {
  patch: UploadPatch;
  sessionGone: boolean;
  toast?: string;
}

export function finalUploadState(run: FailedRun): FinalState {
  const { failure } = run;
  const text = errorText(failure) || unknownUploadErrorText;
  const own = failure instanceof OwnRunEnd ? failure : undefined;
  const stopped = run.stopped || failure instanceof RunStopped;
  const sessionGone = !stopped && own === undefined && isUploadSessionGone(failure);
  const failedRuns = stopped ? run.retryCount : run.retryCount + 1;
  const restartable = own ? own.restartable : sessionGone || !isFatalUploadError(failure);
  const restart = !stopped && restartable && failedRuns <= maxAutoRestarts;
  // A run stopped or restarted before it adopted the item's multipart upload
  // keeps that upload, so the next run resumes from the chunks it holds
  // instead of sending the whole file again.
  const keptUploadId = run.adoptedUploadId ?? (stopped || (restart && !sessionGone) ? run.heldUploadId : undefined);
  const common: UploadPatch = {
    speed: 0,
    eta: 0,
    lastUpdated: run.now,
    retryCount: failedRuns,
    uploadedBytes: sessionGone ? 0 : run.confirmedBytes,
    uploadId: sessionGone ? undefined : keptUploadId,
  };
  // Once a completion was sent, an upload that is gone may have become the
  // video: no new upload is started by itself, the user decides.
  const unconfirmed = failure instanceof CompletionUnconfirmed;
  if (!stopped && (unconfirmed || (run.completionSent && sessionGone))) {
    return {
      sessionGone,
      patch: {
        ...common,
        status: "unconfirmed",
        error: completionUnconfirmedText,
        retryAt: undefined,
        autoResume: false,
        uploadId: undefined,
        uploadedBytes: 0,
        completionSentFor: undefined,
      },
      toast: completionUnconfirmedText,
    };
  }
  if (stopped) {
    return {
      sessionGone,
      patch: { ...common, status: "paused", error: undefined, retryAt: undefined, autoResume: false },
    };
  }
  if (restart) {
    return {
      sessionGone,
      patch: {
        ...common,
        status: "pending",
        error: sessionGone ? sessionGoneRestartText : `${text}. Retrying automatically…`,
        retryAt: run.now + restartDelay(failedRuns),
        autoResume: true,
      },
    };
  }
  return {
    sessionGone,
    patch: { ...common, status: "failed", error: text, retryAt: undefined, autoResume: false },
    toast: `Upload failed: ${text}`,
  };
}
