export interface VideoStatusBadge {
  label: string;
  textClass: string;
  dotClass: string;
}

// Keyed by the upper-cased status; the class strings stand here in full so
// that Tailwind finds them.
export const videoStatusBadges: Readonly<Record<string, VideoStatusBadge>> = {
  UPLOADING: { label: "Uploading", textClass: "text-blue-500", dotClass: "bg-blue-500" },
  PROCESSING: { label: "Processing", textClass: "text-amber-500", dotClass: "bg-amber-500" },
  TRANSCODING: { label: "Processing", textClass: "text-amber-500", dotClass: "bg-amber-500" },
  READY: { label: "Ready", textClass: "text-green-500", dotClass: "bg-green-500" },
  FAILED: { label: "Failed", textClass: "text-red-500", dotClass: "bg-red-500" },
};

export function videoStatusBadge(status: string): VideoStatusBadge {
  const badge = Object.hasOwn(videoStatusBadges, status) ? videoStatusBadges[status] : undefined;
  return badge ?? { label: status, textClass: "text-muted-foreground", dotClass: "bg-muted-foreground" };
}
