import type { Clock } from "./ports";

export const minRetryTimerMs = 25;

interface Waiting {
  status: string;
  retryAt?: number;
}

// One timer for the earliest restart time of the pending items, so that the
// schedulers look again when it comes; re-armed only when that time changes.
export class RetryTimer {
  private handle: unknown = undefined;
  private due = Infinity;
  private lists: readonly (readonly Waiting[])[] = [];

  constructor(
    private readonly clock: Clock,
    private readonly onDue: () => void,
  ) {}

  arm(...lists: readonly (readonly Waiting[])[]): void {
    this.lists = lists;
    const now = this.clock.now();
    let earliest = Infinity;
    for (const list of lists) {
      for (const item of list) {
        if (item.status === "pending" && item.retryAt !== undefined && item.retryAt > now) {
          earliest = Math.min(earliest, item.retryAt);
        }
      }
    }
    if (earliest === this.due) return;
    this.cancel();
    this.due = earliest;
    if (earliest === Infinity) return;
    this.handle = this.clock.setTimeout(
      () => {
        this.handle = undefined;
        this.due = Infinity;
        this.onDue();
        // A timer may fire early (the wall clock stepped back); what still
        // waits gets a timer again, or it would wait until some other change.
        this.arm(...this.lists);
      },
      Math.max(minRetryTimerMs, earliest - now),
    );
  }

  stop(): void {
    this.lists = [];
    this.cancel();
  }

  private cancel(): void {
    if (this.handle !== undefined) this.clock.clearTimeout(this.handle);
    this.handle = undefined;
    this.due = Infinity;
  }
}
