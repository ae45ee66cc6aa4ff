// What the queue needs of its neighbours, as small structural types, so that
// the composition root hands in the real stores and the shell while tests
// hand in doubles.
import type { Invoke } from "../../shell";
import type { DownloadJob, DownloadPatch, UploadItem, UploadPatch } from "../types";

export type Unsubscribe = () => void;
export type AsyncUnsubscribe = () => Promise<void> | void;
export type SignOutReason = "user" | "unauthorized";

export interface SessionPort {
  getSnapshot: () => {
    apiUrl: string;
    sessionToken: string | null | undefined;
    // The account of the token, when it was kept beside the token.
    accountId?: string;
    // A key kept beside the stored token: the lists saved while its account
    // was not known come back only with that token.
    sessionKey?: string;
  };
  subscribe: (listener: () => void) => Unsubscribe;
  // The handler is awaited before the token is cleared.
  onSignOut: (handler: (reason: SignOutReason) => void | Promise<void>) => unknown;
}

export interface LibraryPort {
  getSnapshot: () => {
    currentProject: { id: string } | null | undefined;
    currentFolderId: string | null | undefined;
    // Who is signed in, once the platform has said.
    currentUser?: { id: string } | null;
  };
  subscribe?: (listener: () => void) => Unsubscribe;
  // Reads who is signed in again.
  fetchUser?: () => unknown;
  fetchVideos: (projectId: string, folderId: string | null) => unknown;
}

export interface SettingsPort {
  getSnapshot: () => { downloadRoot: string | null | undefined };
  subscribe: (listener: () => void) => Unsubscribe;
}

export interface DownloadProgress {
  videoId: string;
  progress: number;
  downloadedBytes: number;
  totalBytes: number;
}

export type Listen = (
  event: string,
  handler: (message: { payload: DownloadProgress }) => void,
) => Promise<AsyncUnsubscribe>;

export interface CloseRequest {
  preventDefault: () => void;
}

export interface WindowPort {
  // While registered, every close of the window reaches the handler first.
  onCloseRequested: (handler: (event: CloseRequest) => Promise<void>) => Promise<AsyncUnsubscribe>;
  close: () => Promise<void>;
}

export interface DialogPort {
  message: (
    text: string,
    options: { title: string; kind: "warning"; okLabel: string; cancelLabel: string },
  ) => Promise<string>;
}

export interface Clock {
  now: () => number;
  setTimeout: (callback: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  setInterval: (callback: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

export interface UploadRunner {
  uploadFile: (item: UploadItem, invoke: Invoke) => Promise<void>;
  pause: () => void;
  cancel: () => void;
}

export interface DownloadRunner {
  startDownload: (
    job: DownloadJob,
    invoke: Invoke,
    localPath: string,
  ) => Promise<{ finalSize: number; expectedSize: number } | undefined>;
  cancel: () => void;
}

// What a run may ask of the queue beyond its patches.
export interface UploadRunnerHooks {
  // Writes the lists to the state file now; answers whether that worked.
  saveNow: () => Promise<boolean>;
}

export type CreateUploadRunner = (
  apiUrl: string,
  sessionToken: string,
  onUpdate: (id: string, patch: UploadPatch) => void,
  hooks: UploadRunnerHooks,
) => UploadRunner;

export type CreateDownloadRunner = (
  apiUrl: string,
  sessionToken: string,
  onUpdate: (videoId: string, patch: DownloadPatch) => void,
) => DownloadRunner;

export type GetStreamUrl = (videoId: string, apiUrl: string, sessionToken: string) => Promise<string | null>;

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => {
    clearTimeout(handle as ReturnType<typeof setTimeout>);
  },
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => {
    clearInterval(handle as ReturnType<typeof setInterval>);
  },
};

// The window's "online" event.
export const windowOnline = (handler: () => void): Unsubscribe => {
  window.addEventListener("online", handler);
  return () => {
    window.removeEventListener("online", handler);
  };
};
