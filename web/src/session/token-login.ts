import { createApiClient } from "../api/client";
import type { Fetch } from "../lib/ports";

// Checks a pasted token against the profile endpoint: null when the platform
// accepts it, else the text the token form shows.
export async function verifyToken(fetchImpl: Fetch, apiUrl: string, token: string): Promise<string | null> {
  const client = createApiClient(fetchImpl, () => ({ apiUrl, sessionToken: token }));
  let status: number;
  try {
    status = (await client.request("GET", "/api/user/profile")).status;
  } catch {
    return "Cannot reach server — check API URL";
  }
  if (status >= 200 && status < 300) return null;
  if (status === 401) return "Invalid token — check and try again";
  return `Server error (${status}) — try again`;
}
