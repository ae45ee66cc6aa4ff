import type { Clock } from "./ports";

// While stored lists wait for an account the platform has not named yet, its
// profile is read again after these pauses, growing up to the last.
export const accountRetryMs = [5_000, 10_000, 20_000, 40_000, 60_000] as const;

export interface AccountFollowDeps {
  clock: Clock;
  // Stored lists wait for the account of who is signed in.
  waiting: () => boolean;
  // Reads who is signed in again.
  askForAccount: () => void;
}

// Keeps asking who is signed in while stored lists wait for the answer; once
// stopped, asks no more.
export function createAccountFollower({ clock, waiting, askForAccount }: AccountFollowDeps) {
  let stopped = false;
  let retry: { timer: unknown; step: number } | undefined;

  // Looks again whether to go on asking: call after every change `waiting` reads.
  const follow = (): void => {
    if (stopped || !waiting()) {
      if (retry) clock.clearTimeout(retry.timer);
      retry = undefined;
      return;
    }
    if (retry?.timer !== undefined) return;
    const step = retry?.step ?? 0;
    const pause = accountRetryMs[Math.min(step, accountRetryMs.length - 1)] ?? 0;
    retry = {
      step: step + 1,
      timer: clock.setTimeout(() => {
        if (retry) retry.timer = undefined;
        askForAccount();
        follow();
      }, pause),
    };
  };

  return {
    follow,
    stop: () => {
      stopped = true;
      follow();
    },
  };
}
