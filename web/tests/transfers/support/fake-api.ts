import type { Fetch } from "../../../src/lib/ports";

// A scripted platform API answering in memory, for tests on fake timers. A
// route answers its default unless a test sets a handler; a handler may
// never settle, in which case only an abort ends the request.
export interface FakeAnswer {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
}

export type RouteHandler = (body: unknown, call: number) => FakeAnswer | Promise<FakeAnswer>;

export interface FakeRequest {
  method: string;
  url: string;
  body: unknown;
  auth: string | null;
  range: string | null;
}

const abortError = () => new DOMException("This operation was aborted", "AbortError");

export class FakeApi {
  requests: FakeRequest[] = [];
  handlers = new Map<string, RouteHandler>();

  constructor(public storageSize = 1000) {}

  count(route: string): number {
    return this.requests.filter((request) => this.routeOf(request.method, request.url, request.range) === route).length;
  }

  // The storage link's routes: "head" for a HEAD of it, "size" for a ranged GET.
  routeOf(method: string, url: string, range: string | null = null): string {
    if (method === "HEAD") return "head";
    if (range !== null) return "size";
    const path = new URL(url).pathname;
    if (path.endsWith("/downloads")) return "downloads";
    if (path.endsWith("/completed-chunks")) return "completed-chunks";
    return path.slice(path.lastIndexOf("/") + 1);
  }

  readonly fetch: Fetch = (url, init = {}) => {
    const method = init.method ?? "GET";
    const body: unknown = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    const headers = new Headers(init.headers);
    const auth = headers.get("authorization");
    const range = headers.get("range");
    this.requests.push({ method, url, body, auth, range });
    const route = this.routeOf(method, url, range);
    const call = this.count(route);
    const signal = init.signal;
    return new Promise<Response>((resolve, reject) => {
      if (signal?.aborted) {
        reject(abortError());
        return;
      }
      signal?.addEventListener("abort", () => {
        reject(abortError());
      });
      const handler = this.handlers.get(route) ?? ((requestBody: unknown) => this.answer(route, requestBody));
      Promise.resolve(handler(body, call)).then((answer) => {
        const text = answer.body === undefined ? null : JSON.stringify(answer.body);
        resolve(new Response(method === "HEAD" ? null : text, { status: answer.status, headers: answer.headers }));
      }, reject);
    });
  };

  private answer(route: string, body: unknown): FakeAnswer {
    const indexes = (body as { chunkIndexes?: number[] } | undefined)?.chunkIndexes ?? [];
    switch (route) {
      case "initiate":
        return { status: 200, body: { success: true, data: { uploadId: "up-1" } } };
      case "batch-chunk-urls":
        return {
          status: 200,
          body: {
            data: { urls: indexes.map((i) => ({ chunkIndex: i, uploadUrl: `https://storage.test/up-1/${i}` })) },
          },
        };
      case "completed-chunks":
        return { status: 200, body: { data: { completedChunkIndexes: [] } } };
      case "downloads":
        return {
          status: 200,
          body: {
            data: {
              downloads: [{ type: "source", downloadUrl: "https://storage.test/v1", sizeBytes: this.storageSize }],
            },
          },
        };
      // The link is signed for GET, so a HEAD of it is refused.
      case "head":
        return { status: 403 };
      case "size":
        return { status: 206, headers: { "content-range": `bytes 0-0/${this.storageSize}`, "content-length": "1" } };
      default:
        return { status: 200, body: { success: true } };
    }
  }
}
