import type { Fetch } from "../../../src/lib/ports";

// Answers the library's requests in memory, the way the platform does: a JSON
// envelope, 404 "Not found" for a route nobody set. A route can be held so
// that a test decides when (and with what) it answers.
export interface DoubleAnswer {
  status?: number;
  body?: unknown;
  // A body that is not JSON.
  text?: string;
  // No answer at all, as when the server cannot be reached.
  unreachable?: boolean;
}

export interface SeenRequest {
  method: string;
  // The path as sent, still encoded.
  path: string;
  query: URLSearchParams;
  body: unknown;
  auth: string | null;
}

type Responder = (request: SeenRequest) => DoubleAnswer;

export const apiUrl = "https://api.pellux.test";

export class FetchDouble {
  readonly requests: SeenRequest[] = [];
  private readonly inFlight: Promise<Response>[] = [];
  private readonly routes = new Map<string, Responder>();
  private readonly held = new Map<string, { arrive: () => void; answer: Promise<DoubleAnswer | undefined> }[]>();

  answer(method: string, path: string, answer: DoubleAnswer | Responder): this {
    this.routes.set(`${method} ${path}`, typeof answer === "function" ? answer : () => answer);
    return this;
  }

  // The next request to the route waits until `release` is called, then gets
  // the answer given there, else the route's own. `arrived` settles once that
  // request has been sent.
  hold(method: string, path: string): { arrived: Promise<void>; release: (answer?: DoubleAnswer) => void } {
    let arrive: () => void = () => undefined;
    let release: (answer?: DoubleAnswer) => void = () => undefined;
    const arrived = new Promise<void>((resolve) => {
      arrive = resolve;
    });
    const answer = new Promise<DoubleAnswer | undefined>((resolve) => {
      release = resolve;
    });
    const key = `${method} ${path}`;
    this.held.set(key, [...(this.held.get(key) ?? []), { arrive, answer }]);
    return { arrived, release };
  }

  // Settles once every request sent so far has been answered and what the
  // caller chained on its answer has run.
  async answered(): Promise<void> {
    await Promise.allSettled(this.inFlight);
    await new Promise((resolve) => setImmediate(resolve));
  }

  sent(method: string, path: string): SeenRequest[] {
    return this.requests.filter((request) => request.method === method && request.path === path);
  }

  readonly fetch: Fetch = (input, init) => {
    const response = abortable(this.respondTo(input, init), init?.signal);
    this.inFlight.push(response);
    return response;
  };

  private async respondTo(input: string, init: RequestInit = {}): Promise<Response> {
    const url = new URL(input);
    const method = init.method ?? "GET";
    const request: SeenRequest = {
      method,
      path: url.pathname,
      query: url.searchParams,
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      auth: new Headers(init.headers).get("authorization"),
    };
    this.requests.push(request);
    const held = this.held.get(`${method} ${request.path}`)?.shift();
    held?.arrive();
    const answer = (held ? await held.answer : undefined) ?? this.respond(request);
    if (answer.unreachable) throw new TypeError("fetch failed");
    const text = answer.text ?? JSON.stringify(answer.body ?? { success: true });
    return new Response(text, { status: answer.status ?? 200 });
  }

  private respond(request: SeenRequest): DoubleAnswer {
    const responder = this.routes.get(`${request.method} ${request.path}`);
    return responder ? responder(request) : { status: 404, body: { success: false, error: "Not found" } };
  }
}

// As the browser's fetch: an aborted request rejects at once, whatever its
// answer would have been.
function abortable(response: Promise<Response>, signal: AbortSignal | null | undefined): Promise<Response> {
  if (!signal) return response;
  return new Promise((resolve, reject) => {
    const abort = () => {
      reject(new DOMException("The operation was aborted.", "AbortError"));
    };
    if (signal.aborted) abort();
    signal.addEventListener("abort", abort, { once: true });
    response.then(resolve, reject);
  });
}
