import { failureMatches, type TextPattern } from "../../lib/failure-text";
import { isNetworkError } from "../shared/retry";

const urlAuthPattern: TextPattern = {
  words: ["forbidden", "expired", "request has expired", "access denied", "signature", "token expired"],
  codes: ["403"],
};

const serverBusyPattern: TextPattern = {
  words: ["rate", "throttl", "slow down", "too many requests", "service unavailable"],
  codes: ["500", "502", "503", "504", "429"],
};

const downloadNetworkPattern: TextPattern = {
  words: [
    "connection",
    "timed out",
    "timeout",
    "reset",
    "broken pipe",
    "eof",
    "unexpected eof",
    "interrupted",
    "refused",
    "dns",
    "network",
    "aborted",
  ],
};

export const isUrlAuthError = (failure: unknown): boolean => failureMatches(failure, urlAuthPattern);

export const isServerBusyError = (failure: unknown): boolean => failureMatches(failure, serverBusyPattern);

export const isDownloadNetworkError = (failure: unknown): boolean =>
  isNetworkError(failure) || failureMatches(failure, downloadNetworkPattern);

export const isRefreshableUrlError = (failure: unknown): boolean =>
  isUrlAuthError(failure) && !isDownloadNetworkError(failure);

export const maxDownloadAttempts = 10;
export const downloadBaseDelay = 2000;
export const downloadMaxDelay = 60000;

export function downloadBackoffDelay(attempt: number): number {
  const delay = Math.min(downloadBaseDelay * 2 ** attempt, downloadMaxDelay);
  return Math.max(1000, delay + delay * 0.3 * (Math.random() - 0.5));
}
