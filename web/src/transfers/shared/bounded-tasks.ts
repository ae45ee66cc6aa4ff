// Tasks under keys with a limit on how many run at once. A key holds one task
// at a time, and a task keeps its key until it has settled, so a task that was
// told to stop still counts until it has really ended.
export class BoundedTasks<K> {
  private readonly running = new Map<K, Promise<void>>();
  private readonly waiters = new Set<() => void>();

  // `onRelease` runs after a task has settled and given up its key, when a
  // waiting start may take the slot.
  constructor(
    readonly limit: number,
    private readonly onRelease: (key: K) => void = () => undefined,
  ) {}

  get size(): number {
    return this.running.size;
  }

  get free(): number {
    return Math.max(0, this.limit - this.running.size);
  }

  has(key: K): boolean {
    return this.running.has(key);
  }

  keys(): K[] {
    return [...this.running.keys()];
  }

  // Starts `task` under `key` at once, beyond the limit if need be (callers
  // that respect the limit look at `free` first). The task is called
  // synchronously, so whatever it records before its first wait is seen by the
  // caller's next step. Answers when the task has settled and its key is
  // free again; answers undefined, without calling it, while the key is taken.
  start(key: K, task: () => Promise<void>): Promise<void> | undefined {
    if (this.running.has(key)) return undefined;
    const settled: Promise<void> = task()
      .catch(() => undefined)
      .finally(() => {
        if (this.running.get(key) === settled) this.running.delete(key);
        for (const wake of [...this.waiters]) wake();
        this.onRelease(key);
      });
    this.running.set(key, settled);
    return settled;
  }

  // Resolves when some task settles (at once when none runs).
  whenOneSettles(): Promise<void> {
    if (this.running.size === 0) return Promise.resolve();
    return new Promise((resolve) => {
      const wake = () => {
        this.waiters.delete(wake);
        resolve();
      };
      this.waiters.add(wake);
    });
  }

  async allSettled(): Promise<void> {
    await Promise.all([...this.running.values()]);
  }
}
