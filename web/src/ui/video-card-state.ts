import type { Video } from "../api/records";
import { videoStatusBadge, type VideoStatusBadge } from "../lib/video-status";

export type VideoPhase = "ready" | "busy" | "failed" | "other";

const phases: Readonly<Record<string, VideoPhase>> = {
  ready: "ready",
  READY: "ready",
  processing: "busy",
  PROCESSING: "busy",
  TRANSCODING: "busy",
  UPLOADING: "busy",
  uploading: "busy",
  FAILED: "failed",
  failed: "failed",
};

export function videoPhase(status: string | undefined): VideoPhase {
  return status !== undefined && Object.hasOwn(phases, status) ? (phases[status] ?? "other") : "other";
}

export const displayNameOf = (video: Pick<Video, "id" | "filename" | "name">): string =>
  video.filename || video.name || video.id;

export const badgeOf = (video: Pick<Video, "status">): VideoStatusBadge =>
  videoStatusBadge((video.status ?? "").toUpperCase());
