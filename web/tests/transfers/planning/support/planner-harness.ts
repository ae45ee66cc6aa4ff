import { vi } from "vitest";
import { createApiClient } from "../../../../src/api/client";
import type { FolderNode, Project } from "../../../../src/api/records";
import type { Fetch } from "../../../../src/lib/ports";
import { typedInvoke, type HostCall, type Invoke } from "../../../../src/shell";
import { createStore } from "../../../../src/lib/store";
import type { PlannerDeps, PlannerTimers } from "../../../../src/transfers/queue/planning/ports";
import { systemPlannerTimers } from "../../../../src/transfers/queue/planning/ports";
import type { DownloadItem, DownloadPatch, UploadItem } from "../../../../src/transfers/types";

// The planner's neighbours as small in-memory stores, a file system of sizes
// behind `get_file_info`, and the platform either real (a base URL and a
// token) or a routing double.

export interface ApiCall {
  method: string;
  path: string;
  body: unknown;
}

export type Route = (call: ApiCall) => { status?: number; body: unknown } | undefined;

// Answers by the first route that knows the call; the rest get 404.
export function routedFetch(routes: Route[], calls: ApiCall[]): Fetch {
  return (url, init = {}) => {
    const parsed = new URL(url);
    const call: ApiCall = {
      method: init.method ?? "GET",
      path: parsed.pathname + parsed.search,
      body: typeof init.body === "string" ? (JSON.parse(init.body) as unknown) : undefined,
    };
    calls.push(call);
    for (const route of routes) {
      const answer = route(call);
      if (answer) return Promise.resolve(new Response(JSON.stringify(answer.body), { status: answer.status ?? 200 }));
    }
    return Promise.resolve(new Response(JSON.stringify({ success: false, error: "Not found" }), { status: 404 }));
  };
}

export const on =
  (method: string, path: string | RegExp, answer: (call: ApiCall) => { status?: number; body: unknown }): Route =>
  (call) =>
    call.method === method && (typeof path === "string" ? call.path === path : path.test(call.path))
      ? answer(call)
      : undefined;

export const linkRoute: Route = on("GET", /^\/api\/videos\/[^/]+\/downloads$/, (call) => ({
  body: { data: { downloads: [{ type: "source", downloadUrl: `https://storage.test${call.path}` }] } },
}));

export interface HarnessOptions {
  // The real platform's fetch; otherwise the routes answer.
  fetch?: Fetch;
  routes?: Route[];
  apiUrl?: string;
  token?: string;
  project?: Project | null;
  folderTree?: FolderNode[];
  currentFolderId?: string | null;
  conflictStrategy?: string;
  pick?: (string | string[] | null)[];
  // Targets of stored downloads the queue has not listed yet.
  storedDownloadPaths?: string[];
  downloads?: DownloadItem[];
  timers?: PlannerTimers;
}

export const project: Project = { id: "p1", name: "Launch", workspaceId: "w1" };

export function plannerHarness(options: HarnessOptions = {}) {
  const files = new Map<string, number>();
  const native = new Map<string, HostCall>();
  const commands: { cmd: string; args: Record<string, unknown> }[] = [];
  const invoke: Invoke = typedInvoke((cmd, args = {}) => {
    commands.push({ cmd, args });
    const handler = native.get(cmd);
    if (handler) return handler(cmd, args);
    if (cmd === "get_file_info") {
      const path = String(args.path);
      const size = files.get(path);
      if (size === undefined) return Promise.reject(`Cannot read file: No such file or directory`);
      return Promise.resolve({ name: path.slice(path.lastIndexOf("/") + 1), size });
    }
    return Promise.reject(`Command ${cmd} not found`);
  });

  const credentials = createStore({
    apiUrl: options.apiUrl ?? "https://api.test",
    sessionToken: options.token ?? "tok",
  });
  const settings = createStore({
    downloadRoot: "",
    askDownloadPath: true,
    conflictStrategy: options.conflictStrategy ?? "resume",
  });
  const library = createStore({
    currentProject: options.project === undefined ? project : options.project,
    currentFolderId: options.currentFolderId ?? null,
    folderTree: options.folderTree ?? [],
  });
  const queue = createStore({ downloads: options.downloads ?? [], uploads: [] as UploadItem[] });
  const patchDownload = (videoId: string, patch: DownloadPatch) => {
    queue.update((state) => ({
      downloads: state.downloads.map((item) => (item.videoId === videoId ? merge(item, patch) : item)),
    }));
  };
  const merge = <T extends object>(item: T, patch: Partial<T>): T => {
    const next: Record<string, unknown> = { ...(item as Record<string, unknown>) };
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) Reflect.deleteProperty(next, key);
      else next[key] = value;
    }
    return next as T;
  };
  const picks = [...(options.pick ?? ["/dl"])];
  const dialogOpen = vi.fn(() => Promise.resolve(picks.shift() ?? null));
  const showDownloads = vi.fn();
  const fetchFolders = vi.fn(() => Promise.resolve());
  const calls: ApiCall[] = [];
  const fetchImpl = options.fetch ?? routedFetch(options.routes ?? [], calls);

  const deps: PlannerDeps = {
    session: { ...credentials, api: createApiClient(fetchImpl, credentials.getSnapshot) },
    settings: {
      ...settings,
      setDownloadRoot: (downloadRoot) => {
        settings.update({ downloadRoot });
      },
    },
    library: { ...library, fetchFolders },
    queue: {
      ...queue,
      addDownloads: (items) => {
        queue.update((state) => ({ downloads: [...state.downloads, ...items] }));
      },
      addUploads: (items) => {
        queue.update((state) => ({ uploads: [...state.uploads, ...items] }));
      },
      patchDownload,
      patchUpload: (id, patch) => {
        queue.update((state) => ({
          uploads: state.uploads.map((item) => (item.id === id ? merge(item, patch) : item)),
        }));
      },
      storedDownloadPaths: () => options.storedDownloadPaths ?? [],
      runVerification: async (videoId, verdict) => {
        patchDownload(videoId, await verdict());
      },
    },
    invoke,
    dialog: { open: dialogOpen },
    fetch: fetchImpl,
    timers: options.timers ?? systemPlannerTimers,
    showDownloads,
  };
  return {
    deps,
    files,
    native,
    commands,
    calls,
    credentials,
    settings,
    library,
    queue,
    dialogOpen,
    showDownloads,
    fetchFolders,
    downloads: () => queue.getSnapshot().downloads,
    uploads: () => queue.getSnapshot().uploads,
    byVideo: (videoId: string) => queue.getSnapshot().downloads.find((item) => item.videoId === videoId),
  };
}

export type PlannerHarness = ReturnType<typeof plannerHarness>;

export function quietConsole(): void {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
}
