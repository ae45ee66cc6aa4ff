import { describe, expect, it } from "vitest";
import { concurrencyLimit } from "../../src/lib/concurrency-limit";

describe("a concurrency limit", () => {
  it("runs at most the limit at once, in arrival order, and a newcomer never slips past a waiting task", async () => {
    const limit = concurrencyLimit(2);
    const started: number[] = [];
    const finish: (() => void)[] = [];
    let running = 0;
    let most = 0;
    const task = (n: number) => () =>
      new Promise<number>((resolve) => {
        started.push(n);
        most = Math.max(most, ++running);
        finish[n] = () => {
          running--;
          resolve(n);
        };
      });
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

    const results = [1, 2, 3, 4].map((n) => limit(task(n)));
    await settle();
    expect(started).toEqual([1, 2]);

    finish[1]?.();
    // Arrives in the very turn a slot is handed on.
    const late = limit(task(5));
    await settle();
    expect(started).toEqual([1, 2, 3]);

    for (const n of [2, 3, 4, 5]) {
      finish[n]?.();
      await settle();
    }
    expect(await Promise.all([...results, late])).toEqual([1, 2, 3, 4, 5]);
    expect(started).toEqual([1, 2, 3, 4, 5]);
    expect(most).toBe(2);
  });

  it("frees the slot of a task that failed", async () => {
    const limit = concurrencyLimit(1);
    await expect(limit(() => Promise.reject(new Error("refused")))).rejects.toThrow("refused");
    expect(await limit(() => Promise.resolve("next"))).toBe("next");
  });
});
