/*
 * Configuration that the native host hands to the page.
 *
 * When the host was started with PELLUX_API_URL (an http or https address),
 * it defines, at document start and before any page script runs:
 *
 *   window.__PELLUX_HOST_CONFIG__ = Object.freeze({ apiUrl })
 *
 * read-only and not configurable. Without the variable the object is absent.
 */

import { isInHost } from "./bridge";

export interface HostConfig {
  readonly apiUrl?: unknown;
}

declare global {
  interface Window {
    __PELLUX_HOST_CONFIG__?: HostConfig;
  }
}

/**
 * The API base the host was pointed at, which takes precedence over the
 * page's own setting; undefined outside the host or when it was given none.
 */
export function hostApiUrl(): string | undefined {
  if (!isInHost()) {
    return undefined;
  }
  const url = window.__PELLUX_HOST_CONFIG__?.apiUrl;
  return typeof url === "string" && url !== "" ? url : undefined;
}
