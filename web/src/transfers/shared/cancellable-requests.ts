import type { Fetch } from "../../lib/ports";

// The API requests of one driver that a stop must end. Each stays registered
// until its body has been read, so a stop also ends an answer whose body
// stalls; a request failing after a stop fails as stopped, whatever it met.
export class CancellableRequests {
  readonly controllers = new Set<AbortController>();

  constructor(
    private readonly fetchImpl: Fetch,
    private readonly stopped: () => boolean,
    private readonly stoppedFailure: () => Error,
  ) {}

  // A signal in `init` aborts the request too.
  async send<T>(url: string, init: RequestInit, read: (response: Response) => Promise<T>): Promise<T> {
    if (this.stopped()) throw this.stoppedFailure();
    const controller = new AbortController();
    const outer = init.signal ?? undefined;
    const onOuterAbort = () => {
      controller.abort();
    };
    if (outer?.aborted) controller.abort();
    else outer?.addEventListener("abort", onOuterAbort, { once: true });
    this.controllers.add(controller);
    try {
      return await read(await this.fetchImpl(url, { ...init, signal: controller.signal }));
    } catch (failure) {
      if (this.stopped()) throw this.stoppedFailure();
      throw failure;
    } finally {
      outer?.removeEventListener("abort", onOuterAbort);
      this.controllers.delete(controller);
    }
  }

  abortAll(): void {
    for (const controller of this.controllers) {
      try {
        controller.abort();
      } catch {
        // An abort that fails leaves nothing to clean up.
      }
    }
    this.controllers.clear();
  }
}
