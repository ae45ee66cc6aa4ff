// Runs tasks with at most `limit` of them under way; the others wait their
// turn in the order they came. A finished task hands its slot straight to
// the next, so a newcomer can never slip in beyond the limit.
export function concurrencyLimit(limit: number): <T>(task: () => Promise<T>) => Promise<T> {
  let running = 0;
  const waiting: (() => void)[] = [];

  function release(): void {
    const next = waiting.shift();
    if (next) next();
    else running--;
  }

  return async (task) => {
    if (running < limit) running++;
    else
      await new Promise<void>((resolve) => {
        waiting.push(resolve);
      });
    try {
      return await task();
    } finally {
      release();
    }
  };
}
