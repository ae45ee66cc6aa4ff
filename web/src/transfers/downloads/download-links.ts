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

// The chosen option's link in a download-options answer, or null.
export function downloadLinkOf(body: unknown): string | null {
  const options = downloadOptionsOf(body);
  const chosen = options ? pickDownloadOption(options) : undefined;
  return chosen?.downloadUrl ?? null;
}

// The download options of a video as the platform answered them, read without
// retry or status test; a body that is not JSON rejects.
export async function fetchDownloadOptions(
  videoId: string,
  apiUrl: string,
  sessionToken: string,
  fetchImpl: Fetch = (input, init) => fetch(input, init),
): Promise<unknown> {
  const response = await fetchImpl(downloadsUrl(apiUrl, videoId), {
    method: "GET",
    headers: { Authorization: `Bearer ${sessionToken}` },
  });
  return (await response.json()) as unknown;
}

// One lookup without retry or status test; callers catch its failures.
export async function getStreamUrl(
  videoId: string,
  apiUrl: string,
  sessionToken: string,
  fetchImpl: Fetch = (input, init) => fetch(input, init),
): Promise<string | null> {
  return downloadLinkOf(await fetchDownloadOptions(videoId, apiUrl, sessionToken, fetchImpl));
}
