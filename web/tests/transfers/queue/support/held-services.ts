import type { DownloadRunner, UploadRunner, UploadRunnerHooks } from "../../../../src/transfers/queue/ports";
import type { DownloadJob, DownloadPatch, UploadItem, UploadPatch } from "../../../../src/transfers/types";

// Service doubles whose runs are held until the test releases them, so that
// a test decides when each run reports and ends.
export interface HeldRun<I, P, R> {
  key: string;
  item: I;
  localPath?: string;
  report: (patch: P) => void;
  paused: boolean;
  cancelled: boolean;
  ended: boolean;
  end: (result?: R) => Promise<void>;
  // What the queue handed an upload's service.
  hooks?: UploadRunnerHooks;
}

type DownloadResult = { finalSize: number; expectedSize: number } | undefined;
export type HeldUpload = HeldRun<UploadItem, UploadPatch, undefined>;
export type HeldDownload = HeldRun<DownloadJob, DownloadPatch, DownloadResult>;

function heldRun<I, P, R>(key: string, item: I, onUpdate: (key: string, patch: P) => void) {
  let finish: (result: R | undefined) => void = () => undefined;
  const settled = new Promise<R | undefined>((resolve) => {
    finish = resolve;
  });
  const run: HeldRun<I, P, R> = {
    key,
    item,
    report: (patch) => {
      onUpdate(key, patch);
    },
    paused: false,
    cancelled: false,
    ended: false,
    end: async (result) => {
      run.ended = true;
      finish(result);
      // Lets the queue see the end and start what waits for the slot.
      for (let i = 0; i < 10; i++) await Promise.resolve();
    },
  };
  return { run, settled };
}

export class HeldServices {
  uploads: HeldUpload[] = [];
  downloads: HeldDownload[] = [];

  createUpload = (
    _apiUrl: string,
    _token: string,
    onUpdate: (id: string, patch: UploadPatch) => void,
    hooks?: UploadRunnerHooks,
  ): UploadRunner => {
    let current: HeldUpload | undefined;
    return {
      uploadFile: async (item: UploadItem) => {
        const { run, settled } = heldRun<UploadItem, UploadPatch, undefined>(item.id, item, onUpdate);
        run.hooks = hooks;
        current = run;
        this.uploads.push(run);
        await settled;
      },
      pause: () => {
        if (current) current.paused = true;
      },
      cancel: () => {
        if (current) current.cancelled = true;
      },
    };
  };

  createDownload = (
    _apiUrl: string,
    _token: string,
    onUpdate: (videoId: string, patch: DownloadPatch) => void,
  ): DownloadRunner => {
    let current: HeldDownload | undefined;
    return {
      startDownload: async (job: DownloadJob, _invoke: unknown, localPath: string) => {
        const { run, settled } = heldRun<DownloadJob, DownloadPatch, DownloadResult>(job.videoId, job, onUpdate);
        run.localPath = localPath;
        current = run;
        this.downloads.push(run);
        return settled;
      },
      cancel: () => {
        if (current) current.cancelled = true;
      },
    };
  };

  liveUploads(): HeldUpload[] {
    return this.uploads.filter((run) => !run.ended);
  }

  liveDownloads(): HeldDownload[] {
    return this.downloads.filter((run) => !run.ended);
  }

  download(videoId: string): HeldDownload {
    const run = this.liveDownloads().find((entry) => entry.key === videoId);
    if (!run) throw new Error(`no live download run of ${videoId}`);
    return run;
  }

  upload(id: string): HeldUpload {
    const run = this.liveUploads().find((entry) => entry.key === id);
    if (!run) throw new Error(`no live upload run of ${id}`);
    return run;
  }
}
