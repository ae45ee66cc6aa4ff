import type { Clock } from "./ports";

export const saveDelayMs = 3000;

// Saves the lists 3 s after the first change of a quiet spell, with what was
// taken at the latest change; writes run one after another. What is taken
// holds everything its document is built from and none of it is mutated, so
// building the document only when its write runs, however late, builds the
// one of the moment it was taken.
export class SaveTimer<Taken> {
  private pending: { taken: Taken } | null = null;
  private timer: unknown = null;
  // The write under way, if any; answers whether the latest write worked.
  private writing: Promise<boolean> = Promise.resolve(true);

  constructor(
    private readonly clock: Clock,
    private readonly write: (taken: Taken) => Promise<unknown>,
  ) {}

  changed(taken: Taken): void {
    this.pending = { taken };
    this.timer ??= this.clock.setTimeout(() => {
      this.timer = null;
      void this.writePending();
    }, saveDelayMs);
  }

  // Writes the pending snapshot now, if there is one, and answers once every
  // write begun so far has ended (whether the latest one worked): the window
  // may go right after, and a write still under way then would lose the last
  // change.
  flush(): Promise<boolean> {
    this.stopTimer();
    return this.writePending();
  }

  // Writes `taken` after the writes begun so far; answers whether it worked.
  writeNow(taken: Taken): Promise<boolean> {
    this.writing = this.writing
      .then(() => this.write(taken))
      .then(
        () => true,
        () => false,
      );
    return this.writing;
  }

  // Ends once no write is under way, including those begun meanwhile.
  async settled(): Promise<void> {
    let last: Promise<boolean>;
    do {
      last = this.writing;
      await last;
    } while (last !== this.writing);
  }

  discard(): void {
    this.stopTimer();
    this.pending = null;
  }

  private stopTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private writePending(): Promise<boolean> {
    const pending = this.pending;
    this.pending = null;
    return pending === null ? this.writing : this.writeNow(pending.taken);
  }
}
