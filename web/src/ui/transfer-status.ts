// The words and colours a transfer's status is shown with in the panel's rows.
import { formatBytes, formatEta } from "../lib/format";

interface StatusLook {
  word: string;
  className: string;
}

const looks: Record<string, StatusLook> = {
  pending: { word: "Queued", className: "text-amber-500/80" },
  uploading: { word: "Active", className: "text-orange-500" },
  downloading: { word: "Active", className: "text-orange-500" },
  processing: { word: "Processing", className: "text-blue-500" },
  completed: { word: "Done", className: "text-green-600" },
  failed: { word: "Failed", className: "text-destructive" },
  paused: { word: "Paused", className: "text-muted-foreground" },
  unconfirmed: { word: "Not confirmed", className: "text-amber-500" },
};

export const statusLook = (status: string): StatusLook =>
  looks[status] ?? { word: status, className: "text-muted-foreground" };

export const isActiveStatus = (status: string): boolean => status === "uploading" || status === "downloading";

export interface RowDetail {
  text: string;
  className: string;
}

// What follows the status word. While a transfer runs only the driver's retry
// notices replace the speed; its other notes (such as "Verifying...") do not.
export function rowDetail(
  status: string,
  error: string | undefined,
  speed: number | undefined,
  eta: number | undefined,
): RowDetail | null {
  if (isActiveStatus(status)) {
    if (error?.includes("retrying")) return { text: error, className: "truncate text-amber-500/80" };
    const className = "font-mono";
    if (speed === undefined) return { text: "-- MB/s · -- left", className };
    if (speed > 0) return { text: `${formatBytes(speed)}/s · ${formatEta(eta ?? 0)} left`, className };
    return { text: "Starting...", className };
  }
  if (!error) return null;
  if (status === "failed") return { text: error, className: "truncate text-destructive/80" };
  if (status === "paused" || status === "pending" || status === "unconfirmed") {
    return { text: error, className: "truncate text-amber-500/80" };
  }
  return null;
}

export function progressBarClass(status: string): string {
  if (status === "completed") return "bg-green-500";
  if (status === "failed") return "bg-destructive";
  if (status === "processing") return "bg-blue-500";
  return "bg-orange-500";
}
