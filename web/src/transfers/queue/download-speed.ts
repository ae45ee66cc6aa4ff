import type { DownloadItem, DownloadPatch } from "../types";
import type { DownloadProgress } from "./ports";

export const noProgressText = "No progress detected — monitoring connection…";
export const sampleEveryMs = 500;
export const watchdogTickMs = 15000;
export const watchdogAfterMs = 45000;

// The last speed sample of a download: when, and the bytes on disk then.
export interface SpeedSample {
  at: number;
  bytes: number;
}

export interface ProgressStep {
  patch: DownloadPatch;
  sample: SpeedSample;
}

// Applies one "download-progress" event. The first event of an attempt whose
// starting bytes are unknown (or smaller than before, the file restarted)
// only sets the sample: a resumed partial file must not count the bytes it
// already had as speed.
export function progressStep(
  item: DownloadItem,
  event: DownloadProgress,
  sample: SpeedSample | undefined,
  now: number,
): ProgressStep {
  const reported = { progress: event.progress, downloadedBytes: event.downloadedBytes, error: undefined };
  if (!item.lastUpdated || sample === undefined || event.downloadedBytes < sample.bytes) {
    return { patch: { ...reported, lastUpdated: now }, sample: { at: now, bytes: event.downloadedBytes } };
  }
  let speed = item.speed ?? 0;
  let next = sample;
  const elapsed = (now - sample.at) / 1000;
  if (elapsed * 1000 >= sampleEveryMs) {
    const rate = (event.downloadedBytes - sample.bytes) / elapsed;
    speed = speed > 0 ? 0.6 * speed + 0.4 * rate : rate;
    next = { at: now, bytes: event.downloadedBytes };
  }
  const eta = speed > 0 ? Math.max(0, event.totalBytes - event.downloadedBytes) / speed : 0;
  return { patch: { ...reported, speed, eta, lastUpdated: next.at }, sample: next };
}

export function isSilent(item: DownloadItem, now: number): boolean {
  return (
    item.status === "downloading" &&
    Boolean(item.lastUpdated) &&
    now - (item.lastUpdated ?? 0) >= watchdogAfterMs &&
    item.error !== noProgressText
  );
}

export const silencePatch: DownloadPatch = { speed: 0, eta: 0, error: noProgressText };
