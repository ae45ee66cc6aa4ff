import type { DownloadItem, UploadItem } from "../types";
import type { Clock } from "./ports";
import { buildDownloadState, type DownloadState } from "./transfer-state";

export const saveDelayMs = 3000;

interface Lists {
  downloads: readonly DownloadItem[];
  uploads: readonly UploadItem[];
  at: number;
}

// Saves the lists 3 s after the first change of a quiet spell, with the
// lists of the latest change. The lists are never mutated, so keeping them
// is keeping the snapshot; the document is built only when it is written.
export class SaveTimer {
  private pending: Lists | null = null;
  private timer: unknown = null;
  // The write under way, if any; answers whether the latest write worked.
  private writing: Promise<boolean> = Promise.resolve(true);

  constructor(
    private readonly clock: Clock,
    private readonly save: (state: DownloadState) => Promise<unknown>,
  ) {}

  changed(downloads: readonly DownloadItem[], uploads: readonly UploadItem[]): void {
    this.pending = { downloads, uploads, at: this.clock.now() };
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

  discard(): void {
    this.stopTimer();
    this.pending = null;
  }

  private stopTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private writePending(): Promise<boolean> {
    const lists = this.pending;
    this.pending = null;
    if (lists !== null) {
      const write = () => this.save(buildDownloadState(lists.downloads, lists.uploads, lists.at));
      this.writing = this.writing.then(write).then(
        () => true,
        () => false,
      );
    }
    return this.writing;
  }
}
