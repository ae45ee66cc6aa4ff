import type { Fetch } from "../lib/ports";
import { readJsonAnswer, type JsonAnswer } from "./http-json";

// Where the platform is and who is asking, read at each request so that a
// sign-in or sign-out takes effect for the next call.
export interface ApiCredentials {
  apiUrl: string;
  sessionToken: string;
}

export interface ApiRequestOptions {
  body?: unknown;
  // The two device-grant requests go without the Bearer credential.
  anonymous?: boolean;
  headers?: Record<string, string>;
  // Ends the request when a newer one makes its answer useless.
  signal?: AbortSignal;
}

export interface ApiClient {
  // Resolves with the answer whatever its status; rejects only when no answer
  // came (the fetch failed) or its body could not be read.
  request: (method: string, path: string, options?: ApiRequestOptions) => Promise<JsonAnswer>;
  credentials: () => ApiCredentials;
}

export function createApiClient(fetchImpl: Fetch, credentials: () => ApiCredentials): ApiClient {
  return {
    credentials,
    async request(method, path, options = {}) {
      const { apiUrl, sessionToken } = credentials();
      const headers: Record<string, string> = { ...options.headers };
      if (!options.anonymous) headers.Authorization = `Bearer ${sessionToken}`;
      const init: RequestInit = { method, headers };
      if (options.signal) init.signal = options.signal;
      if (options.body !== undefined) {
        headers["Content-Type"] = "application/json";
        init.body = JSON.stringify(options.body);
      }
      // The base is followed directly by the path: no separator is added or removed.
      return readJsonAnswer(await fetchImpl(`${apiUrl}${path}`, init));
    },
  };
}

// Ids and cursors come from the platform; they go into paths and queries
// encoded, so that a value can never change which resource is addressed.
export const pathSegment = (value: string): string => encodeURIComponent(value);

export function withQuery(path: string, query: Record<string, string | null | undefined>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined && value !== null) params.set(key, value);
  }
  const text = params.toString();
  return text === "" ? path : `${path}?${text}`;
}
