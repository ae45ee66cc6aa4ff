// Display texts for sizes, remaining times, ages and video lengths. Pure: the
// clock is a parameter so that every screen and test can pin it.

const byteUnits = ["B", "KB", "MB", "GB", "TB"];

// The unit is chosen before rounding, so counts just below a boundary read as
// 1024 of the smaller unit; past the last unit the count stays in TB.
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes)) return "--";
  if (bytes === 0) return "0 B";
  if (bytes < 0) return `-${formatBytes(-bytes)}`;
  let index = 0;
  while (index < byteUnits.length - 1 && bytes >= 1024 ** (index + 1)) index++;
  const value = Math.round((bytes / 1024 ** index) * 10) / 10;
  return `${value} ${byteUnits[index] ?? ""}`;
}

// Rounds to the whole second first, so a remainder that rounds up to 60
// carries into the minutes (and 59m 59.6s into the hours).
export function formatEta(seconds: number | undefined): string {
  if (seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return "--";
  const total = Math.round(seconds);
  if (total < 60) return `${total}s`;
  const minutes = Math.floor(total / 60);
  if (minutes < 60) return `${minutes}m ${total % 60}s`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

// Ages count whole units; a date the platform sends that does not parse shows
// nothing rather than "NaNy ago".
export function formatRelativeTime(time: string | number, now: number = Date.now()): string {
  const at = typeof time === "number" ? time : Date.parse(time);
  if (!Number.isFinite(at)) return "";
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  const weeks = Math.floor(days / 7);
  if (weeks < 5) return `${weeks}w ago`;
  // 360 to 364 days are twelve months but not yet a year.
  if (days < 365) return `${Math.floor(days / 30)}mo ago`;
  return `${Math.floor(days / 365)}y ago`;
}

// The day in the user's own date format; a date that is absent or does not
// parse reads "N/A" rather than "Invalid Date".
export function formatLocalDate(time: string | undefined): string {
  const at = time ? Date.parse(time) : NaN;
  return Number.isFinite(at) ? new Date(at).toLocaleDateString() : "N/A";
}

// Minutes are not split into hours and fractions are cut: 3725 s is 62:05.
// No length (absent, zero, negative or not a number) gives no badge.
export function formatDuration(seconds: number | undefined): string {
  if (seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return "";
  const wholeSeconds = Math.floor(seconds % 60);
  return `${Math.floor(seconds / 60)}:${String(wholeSeconds).padStart(2, "0")}`;
}
