// Tasks under keys with a limit on how many run at once. A key holds one task
// at a time, and a task keeps its key until it has settled, so a task that was
// told to stop still counts until it has really ended.
export class BoundedTasks<K> {
  private readonly running = new Map<K, Promise<void>>();
  private readonly waiters = new Set<() => void>();

  constructor(readonly limit: number) {}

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
  // caller's next step. Answers false, without calling it, while the key is taken.
  start(key: K, task: () => Promise<void>): boolean {
    if (this.running.has(key)) return false;
    const settled = task()
      .catch(() => undefined)
      .finally(() => {
        if (this.running.get(key) === settled) this.running.delete(key);
        for (const wake of [...this.waiters]) wake();
      });
    this.running.set(key, settled);
    return true;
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
