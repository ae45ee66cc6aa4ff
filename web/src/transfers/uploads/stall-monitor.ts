export const noProgressText = "No progress detected — monitoring connection…";
export const stalledText = "Upload stalled — restarting automatically…";
export const stallTickMs = 15000;
export const noProgressAfterMs = 45000;
export const stallAfterMs = 180000;

export interface StallReactions {
  // No chunk confirmed for `noProgressAfterMs`: tell the user, on every tick.
  noProgress: (now: number) => void;
  // The run has waited on the platform's API for `stallAfterMs`: restart it, once.
  stalled: () => void;
}

// Watches one run's chunk phase. A chunk PUT in flight is guarded by the
// native no-progress limit, which ends a PUT whose bytes stop moving; a
// large chunk on a slow line may take minutes while its bytes do move. So
// the stall rule counts only the time in which no PUT of the run is in
// flight, that is the time spent waiting on the platform's API.
export class StallMonitor {
  private lastProgressAt: number;
  private putsInFlight = 0;
  // API wait since the last progress, up to `apiWaitSince`.
  private apiWaitMs = 0;
  private apiWaitSince: number | null;
  private stalledOnce = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly reactions: StallReactions,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.lastProgressAt = now();
    this.apiWaitSince = this.lastProgressAt;
  }

  start(): void {
    this.timer ??= setInterval(() => {
      this.tick();
    }, stallTickMs);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  progressed(): void {
    const now = this.now();
    this.lastProgressAt = now;
    this.apiWaitMs = 0;
    this.apiWaitSince = this.putsInFlight === 0 ? now : null;
    this.stalledOnce = false;
  }

  putStarted(): void {
    if (this.putsInFlight++ === 0 && this.apiWaitSince !== null) {
      this.apiWaitMs += this.now() - this.apiWaitSince;
      this.apiWaitSince = null;
    }
  }

  putEnded(): void {
    if (--this.putsInFlight === 0) this.apiWaitSince = this.now();
  }

  private tick(): void {
    const now = this.now();
    if (now - this.lastProgressAt >= noProgressAfterMs) this.reactions.noProgress(now);
    const apiWait = this.apiWaitMs + (this.apiWaitSince === null ? 0 : now - this.apiWaitSince);
    if (apiWait >= stallAfterMs && !this.stalledOnce) {
      this.stalledOnce = true;
      this.reactions.stalled();
    }
  }
}
