// The clock and repeating timers a store schedules with, injectable so that
// its rules can be driven by a test clock.
export type TimerHandle = ReturnType<typeof setInterval>;

export interface Timers {
  setInterval: (callback: () => void, ms: number) => TimerHandle;
  clearInterval: (handle: TimerHandle) => void;
  now: () => number;
}

// Looked up at each call, so that timers a test installs later are the ones used.
export const systemTimers: Timers = {
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => {
    clearInterval(handle);
  },
  now: () => Date.now(),
};
