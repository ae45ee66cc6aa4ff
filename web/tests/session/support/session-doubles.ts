import type { Fetch } from "../../../src/lib/ports";
import { typedInvoke, type Invoke } from "../../../src/shell";
import { createSessionStore, type SessionStore, type SessionStoreDeps } from "../../../src/session";

export type Reply = { status: number; statusText?: string; body?: unknown } | "no-network";

export interface RecordedRequest {
  path: string;
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

// A fetch for the routes the test platform does not serve yet: each request
// takes the next scripted reply for its path; a request with none left is
// held until the test releases it.
export class FetchDouble {
  readonly requests: RecordedRequest[] = [];
  private readonly replies = new Map<string, Reply[]>();
  private readonly held: { path: string; answer: (reply: Reply) => void }[] = [];

  script(path: string, ...replies: Reply[]): void {
    this.replies.set(path, [...(this.replies.get(path) ?? []), ...replies]);
  }

  // Answers the oldest held request of the path.
  release(path: string, reply: Reply): void {
    const at = this.held.findIndex((request) => request.path === path);
    if (at < 0) throw new Error(`no held request for ${path}`);
    const [request] = this.held.splice(at, 1);
    request?.answer(reply);
  }

  requestsTo(path: string): RecordedRequest[] {
    return this.requests.filter((request) => request.path === path);
  }

  readonly fetch: Fetch = (url, init = {}) => {
    const path = new URL(url).pathname;
    const body = typeof init.body === "string" ? (JSON.parse(init.body) as unknown) : undefined;
    this.requests.push({ path, url, method: init.method ?? "GET", headers: { ...(init.headers as object) }, body });
    const reply = this.replies.get(path)?.shift();
    if (reply !== undefined) return answerWith(reply);
    return new Promise((resolve, reject) => {
      this.held.push({
        path,
        answer: (late) => {
          answerWith(late).then(resolve, reject);
        },
      });
    });
  };
}

// Only what the API reader uses, settled through microtasks alone so that
// fake timers never hold a body back.
function answerWith(reply: Reply): Promise<Response> {
  if (reply === "no-network") return Promise.reject(new TypeError("fetch failed"));
  const text = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body ?? {});
  const ok = reply.status >= 200 && reply.status < 300;
  const statusText = reply.statusText ?? "";
  return Promise.resolve({ status: reply.status, statusText, ok, text: () => Promise.resolve(text) } as Response);
}

export interface VaultDouble {
  invoke: Invoke;
  calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  // The stored token, out of the record stored with it.
  stored: () => string | null;
  // What the store holds, as the page wrote it.
  record: () => Record<string, unknown> | null;
  // The tokens the page handed to the store, in turn ("" removes).
  storedTokens: () => string[];
}

// The record the page keeps in the credential store for a token.
export const storedSession = (token: string, accountId?: string): string =>
  JSON.stringify({ token, sessionKey: `key-of-${token}`, ...(accountId ? { accountId } : {}) });

const tokenOf = (text: string): string => (text.startsWith("{") ? (JSON.parse(text) as { token: string }).token : text);

// The two native token commands over one remembered value.
export function vaultDouble(
  options: { stored?: string | null; loadFails?: boolean; storeFails?: boolean } = {},
): VaultDouble {
  let stored = options.stored ?? null;
  const calls: VaultDouble["calls"] = [];
  const invoke: Invoke = typedInvoke((cmd, args) => {
    calls.push({ cmd, args });
    if (cmd === "load_session_token") {
      return options.loadFails ? Promise.reject("Secret Service unavailable") : Promise.resolve(stored);
    }
    if (cmd === "store_session_token") {
      if (options.storeFails) return Promise.reject("Secret Service unavailable");
      const token = args?.token as string;
      stored = token === "" ? null : token;
      return Promise.resolve(null);
    }
    return Promise.reject(`Command ${cmd} not found`);
  });
  return {
    invoke,
    calls,
    stored: () => (stored === null ? null : tokenOf(stored)),
    record: () => (stored?.startsWith("{") ? (JSON.parse(stored) as Record<string, unknown>) : null),
    storedTokens: () =>
      calls.filter((call) => call.cmd === "store_session_token").map((call) => tokenOf(call.args?.token as string)),
  };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
}

export function deferred<T = void>(): Deferred<T> {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((settle) => {
    resolve = settle;
  });
  return { promise, resolve };
}

export class MemoryStorage {
  readonly values = new Map<string, string>();
  readonly writes: [string, string][] = [];

  constructor(entries: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(entries)) this.values.set(key, value);
  }

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.writes.push([key, value]);
    this.values.set(key, value);
  }

  removeItem(key: string): void {
    this.values.delete(key);
  }
}

export interface SessionHarness {
  session: SessionStore;
  api: FetchDouble;
  vault: VaultDouble;
  storage: MemoryStorage;
  opened: string[];
}

export function sessionHarness(
  options: {
    vault?: VaultDouble;
    storage?: MemoryStorage;
    hostApiUrl?: string | null;
    openUrl?: SessionStoreDeps["openUrl"];
  } = {},
): SessionHarness {
  const api = new FetchDouble();
  const vault = options.vault ?? vaultDouble();
  const storage = options.storage ?? new MemoryStorage();
  const opened: string[] = [];
  const session = createSessionStore({
    fetch: api.fetch,
    invoke: vault.invoke,
    storage,
    hostApiUrl: () => options.hostApiUrl ?? null,
    openUrl:
      options.openUrl ??
      ((url) => {
        opened.push(url);
        return Promise.resolve();
      }),
  });
  return { session, api, vault, storage, opened };
}
