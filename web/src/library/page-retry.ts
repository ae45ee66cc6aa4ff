// The list end asks for the next page whenever it is in view, and each
// answer rebuilds its observer, which reports at once: a failing page would
// be asked for again and again without pause. After a failure the list waits
// instead, longer after each failure in a row, then tries once more itself.
export interface PageRetry {
  // True while the pause after a failure of the same list runs.
  pausing: () => boolean;
  // `sameList` tells whether the list the page was for is still shown; the
  // retry runs after the pause only while it is.
  failed: (sameList: () => boolean, retry: () => void) => void;
  succeeded: () => void;
}

export const firstPauseMs = 2000;
export const longestPauseMs = 60_000;

export function createPageRetry(): PageRetry {
  let pauseMs = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let forList: () => boolean = () => false;

  function stop(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  return {
    pausing: () => timer !== null && forList(),
    failed(sameList, retry) {
      stop();
      // A failure right after another of the same list waits twice as long.
      pauseMs = forList() && pauseMs > 0 ? Math.min(pauseMs * 2, longestPauseMs) : firstPauseMs;
      forList = sameList;
      timer = setTimeout(() => {
        timer = null;
        if (sameList()) retry();
      }, pauseMs);
    },
    succeeded() {
      stop();
      pauseMs = 0;
    },
  };
}
