import { fieldOf } from "../../api/http-json";
import type { Fetch } from "../../lib/ports";

export interface DownloadOption {
  type?: string;
  downloadUrl?: string;
  sizeBytes?: number;
  format?: string;
  sizeFormatted?: string;
}

const hasLink = (option: unknown): boolean => {
  const link = fieldOf(option, "downloadUrl");
  return typeof link === "string" && link !== "";
};

// Prefers the source file; any other option with a link serves otherwise.
export function pickDownloadOption(options: readonly DownloadOption[]): DownloadOption | undefined {
  return options.find((option) => fieldOf(option, "type") === "source" && hasLink(option)) ?? options.find(hasLink);
}

export function downloadsUrl(apiUrl: string, videoId: string): string {
  return `${apiUrl}/api/videos/${encodeURIComponent(videoId)}/downloads`;
}

export function downloadOptionsOf(body: unknown): DownloadOption[] | undefined {
  const options = fieldOf(fieldOf(body, "data"), "downloads");
  return Array.isArray(options) ? (options as DownloadOption[]) : undefined;
}

// One lookup without retry or status test; callers catch its failures.
export async function getStreamUrl(
  videoId: string,
  apiUrl: string,
  sessionToken: string,
  fetchImpl: Fetch = (input, init) => fetch(input, init),
): Promise<string | null> {
  const response = await fetchImpl(downloadsUrl(apiUrl, videoId), {
    method: "GET",
    headers: { Authorization: `Bearer ${sessionToken}` },
  });
  const options = downloadOptionsOf(await response.json());
  const chosen = options ? pickDownloadOption(options) : undefined;
  return chosen?.downloadUrl ?? null;
}
