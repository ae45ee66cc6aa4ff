// The local test platform, run in-process for service tests. It is plain
// JavaScript, so it is loaded by a computed path and given a small type here.
export interface PlatformHandle {
  baseUrl: string;
  token: string;
  stop(): Promise<void>;
  control(method: string, path: string, body?: unknown): Promise<unknown>;
  api(method: string, path: string, body?: unknown): Promise<{ status: number; json: unknown }>;
  addFault(fault: Record<string, unknown>): Promise<void>;
  log(): Promise<LogEntry[]>;
  objectBytes(uploadId: string): Promise<Uint8Array>;
}

export interface LogEntry {
  method: string;
  path: string;
  route: string;
  status: number;
  params?: Record<string, string>;
  body?: unknown;
  fault?: unknown;
}

interface PlatformModule {
  Platform: new (options?: Record<string, unknown>) => {
    start(port: number): Promise<{ baseUrl: string; token: string; stop(): Promise<void> }>;
  };
}

const platformPath = "../../../../testing/platform/lib/platform.mjs";

export async function startPlatform(options: Record<string, unknown> = {}): Promise<PlatformHandle> {
  const { Platform } = (await import(/* @vite-ignore */ new URL(platformPath, import.meta.url).href)) as PlatformModule;
  const platform = await new Platform(options).start(0);
  const { baseUrl, token } = platform;
  const send = async (method: string, path: string, body: unknown, auth: boolean) => {
    const headers: Record<string, string> = {};
    if (auth) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const response = await fetch(`${baseUrl}${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let json: unknown = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    return { status: response.status, json };
  };
  const control = async (method: string, path: string, body?: unknown) =>
    (await send(method, `/__control${path}`, body, false)).json;
  return {
    baseUrl,
    token,
    stop: () => platform.stop(),
    control,
    api: (method, path, body) => send(method, `/api${path}`, body, true),
    addFault: async (fault) => {
      await control("POST", "/faults", fault);
    },
    log: async () => ((await control("GET", "/log")) as { entries: LogEntry[] }).entries,
    objectBytes: async (uploadId) => {
      const response = await fetch(`${baseUrl}/__control/uploads/${uploadId}/object`);
      return new Uint8Array(await response.arrayBuffer());
    },
  };
}
