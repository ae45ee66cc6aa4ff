import { vi } from "vitest";
import { typedInvoke } from "../../../../src/shell";
import { createStore } from "../../../../src/lib/store";
import type { CloseRequest, DownloadProgress, SignOutReason } from "../../../../src/transfers/queue/ports";
import { createTransferQueue } from "../../../../src/transfers/queue/transfer-queue";
import type { DownloadItem, UploadItem } from "../../../../src/transfers/types";
import { HeldServices } from "./held-services";

export const MiB = 1048576;

export interface NativeCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

// The native commands the queue calls, answered by script: a handler may
// answer, throw a text, or return a promise the test holds.
export class ScriptedNative {
  calls: NativeCall[] = [];
  answers = new Map<string, Answer>([
    ["get_download_state", () => ({})],
    ["get_file_info", () => ({ size: 1000 })],
  ]);

  readonly invoke = typedInvoke((cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const answer = this.answers.get(cmd);
    try {
      return Promise.resolve(answer ? answer(args) : null);
    } catch (failure) {
      return Promise.reject(failure);
    }
  });

  // Holds every answer of `cmd` until the returned function is called; the
  // calls made meanwhile are then answered as before.
  hold(cmd: string): () => void {
    const answer = this.answers.get(cmd);
    let release: () => void = () => undefined;
    const released = new Promise<void>((resolve) => {
      release = resolve;
    });
    this.answers.set(cmd, (args) => released.then(() => (answer ? answer(args) : null)));
    return () => {
      if (answer) this.answers.set(cmd, answer);
      else this.answers.delete(cmd);
      release();
    };
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  savedStates(): { items: DownloadItem[]; uploads: UploadItem[]; savedAt: number }[] {
    return this.callsOf("save_download_state").map((args) => args.state as never);
  }
}

export function uploadItem(id: string, overrides: Partial<UploadItem> = {}): UploadItem {
  return {
    id,
    fileName: `${id}.mov`,
    filePath: `/media/${id}.mov`,
    fileSize: 10 * MiB,
    projectId: "p1",
    folderId: null,
    totalChunks: 1,
    chunksCompleted: 0,
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

export function downloadItem(videoId: string, overrides: Partial<DownloadItem> = {}): DownloadItem {
  return {
    videoId,
    filename: `${videoId}.mp4`,
    relativePath: `${videoId}.mp4`,
    rootName: "Project",
    folderId: null,
    localPath: `/downloads/Project/${videoId}.mp4`,
    sizeBytes: "1000",
    progress: 0,
    status: "pending",
    ...overrides,
  };
}

export interface HarnessOptions {
  token?: string;
  currentProject?: { id: string } | null;
  currentUser?: { id: string } | null;
  // Kept beside the stored token.
  sessionKey?: string;
}

function listed<T>(item: T | undefined, key: string): T {
  if (item === undefined) throw new Error(`${key} is not listed`);
  return item;
}

export async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
}

export function queueHarness(options: HarnessOptions = {}) {
  const native = new ScriptedNative();
  const services = new HeldServices();
  const session = createStore<{ apiUrl: string; sessionToken: string; sessionKey?: string; accountId?: string }>({
    apiUrl: "https://api.test",
    sessionToken: options.token ?? "tok",
    sessionKey: options.sessionKey,
  });
  const signOutHandlers: ((reason: SignOutReason) => void | Promise<void>)[] = [];
  const settings = createStore({ downloadRoot: "/downloads" });
  const fetchVideos = vi.fn();
  const fetchUser = vi.fn();
  const libraryState = createStore<{
    currentProject: { id: string } | null;
    currentFolderId: string | null;
    currentUser: { id: string } | null;
  }>({
    currentProject: options.currentProject ?? null,
    currentFolderId: "f1",
    currentUser: options.currentUser ?? null,
  });
  const progressHandlers: ((message: { payload: DownloadProgress }) => void)[] = [];
  const onlineHandlers: (() => void)[] = [];
  const closeHandlers: ((event: CloseRequest) => Promise<void>)[] = [];
  // The buttons the dialog answers with, in turn; a promise holds the dialog open.
  const dialogAnswers: (string | Promise<string>)[] = [];
  const dialogCalls: { text: string; options: unknown }[] = [];
  const window = { closeCalls: 0, destroyed: false };
  const getStreamUrl = vi.fn((videoId: string) => Promise.resolve<string | null>(`https://storage.test/${videoId}`));

  // The shell's close request: the window goes unless a handler prevents it.
  const requestClose = async () => {
    const request = { prevented: false };
    for (const handler of [...closeHandlers]) {
      await handler({
        preventDefault: () => {
          request.prevented = true;
        },
      });
    }
    if (!request.prevented) window.destroyed = true;
    return !request.prevented;
  };

  const queue = createTransferQueue({
    session: {
      getSnapshot: session.getSnapshot,
      subscribe: session.subscribe,
      onSignOut: (handler) => signOutHandlers.push(handler),
    },
    library: { getSnapshot: libraryState.getSnapshot, subscribe: libraryState.subscribe, fetchVideos, fetchUser },
    settings,
    invoke: native.invoke,
    listen: (_event, handler) => {
      progressHandlers.push(handler);
      return Promise.resolve(() => undefined);
    },
    dialog: {
      message: (text, dialogOptions) => {
        dialogCalls.push({ text, options: dialogOptions });
        return Promise.resolve(dialogAnswers.shift() ?? "Keep running");
      },
    },
    appWindow: {
      onCloseRequested: (handler) => {
        closeHandlers.push(handler);
        return Promise.resolve(() => undefined);
      },
      close: async () => {
        window.closeCalls += 1;
        await requestClose();
      },
    },
    online: (handler) => {
      onlineHandlers.push(handler);
      return () => undefined;
    },
    createUploadService: services.createUpload,
    createDownloadService: services.createDownload,
    getStreamUrl,
  });

  return {
    queue,
    native,
    services,
    session,
    settings,
    library: libraryState,
    fetchVideos,
    fetchUser,
    window,
    dialogAnswers,
    dialogCalls,
    getStreamUrl,
    requestClose,
    progress: (payload: DownloadProgress) => {
      for (const handler of progressHandlers) handler({ payload });
    },
    goOnline: () => {
      for (const handler of onlineHandlers) handler();
    },
    signOut: async (reason: SignOutReason) => {
      for (const handler of signOutHandlers) await handler(reason);
      session.update({ sessionToken: "" });
    },
    upload: (id: string) =>
      listed(
        queue.getSnapshot().uploads.find((item) => item.id === id),
        id,
      ),
    download: (videoId: string) =>
      listed(
        queue.getSnapshot().downloads.find((item) => item.videoId === videoId),
        videoId,
      ),
  };
}

export type Harness = ReturnType<typeof queueHarness>;

// A started harness on fake time, the drivers' console output kept out of the
// report; `stopOnFakeTime` undoes it.
export async function startOnFakeTime(options: HarnessOptions = {}): Promise<Harness> {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const harness = queueHarness(options);
  await harness.queue.start();
  return harness;
}

export async function stopOnFakeTime(harness: Harness): Promise<void> {
  await harness.queue.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
}
