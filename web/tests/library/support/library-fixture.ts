import { createLibraryStore } from "../../../src/library/library-store";
import type { Fetch } from "../../../src/lib/ports";
import { apiUrl, type FetchDouble } from "./fetch-double";
import { memoryStorage, sessionDouble } from "./session-double";

export const token = "token-1";

// A library signed out until the test signs in.
export function libraryWith(fetchImpl: Fetch, baseUrl: string, stored: Record<string, string> = {}) {
  const storage = memoryStorage(stored);
  const { session, signOuts, signIn } = sessionDouble(fetchImpl, baseUrl, storage);
  const toasts: string[] = [];
  const library = createLibraryStore({
    session,
    storage,
    toast: ({ message }) => toasts.push(message),
  });
  return { library, session, storage, signOuts, signIn, toasts };
}

export const libraryOver = (api: FetchDouble, stored: Record<string, string> = {}) =>
  libraryWith(api.fetch, apiUrl, stored);

export const project = { id: "p1", name: "Launch", workspaceId: "w1" };

export const videos = (...ids: string[]) => ids.map((id) => ({ id, filename: `${id}.mp4` }));

export const envelope = (data: unknown, extra: Record<string, unknown> = {}) => ({
  body: { success: true, data, ...extra },
});
