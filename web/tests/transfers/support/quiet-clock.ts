import { vi } from "vitest";

// Fake timers, jitter pinned to its middle, and the drivers' console output
// kept out of the test report.
export function useQuietFakeClock(): void {
  vi.useFakeTimers();
  vi.spyOn(Math, "random").mockReturnValue(0.5);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
}
