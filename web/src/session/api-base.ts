import { storageKeys } from "../lib/storage-keys";

export const builtInApiUrl = "https://api.pellux.app";

export type HostApiUrl = () => string | null | undefined;

// The host's value wins, then the stored key, then the built-in base.
export function resolveApiUrl(hostApiUrl: HostApiUrl, storage: Pick<Storage, "getItem">): string {
  const fromHost = hostApiUrl();
  if (fromHost) return fromHost;
  const stored = storage.getItem(storageKeys.apiUrl);
  return stored ? stored : builtInApiUrl;
}

// The platform's web application lives beside its API: "https://api.host"
// becomes "https://host". Any other base is its own web address.
export function webBaseUrlOf(apiUrl: string): string {
  for (const prefix of ["https://api.", "http://api."]) {
    if (apiUrl.startsWith(prefix)) return `https://${apiUrl.slice(prefix.length)}`;
  }
  return apiUrl;
}
