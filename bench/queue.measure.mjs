// Times the queue's handling of progress with 2,000 items listed and 6
// transfers running (3 each way), each reporting every 250 ms of a manual
// clock, and the periodic save: the document built from both lists and
// stored by the real pellux-host. Prints the figures; asserts nothing.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { it } from 'vitest';
import { createStore } from '../web/src/lib/store';
import { buildDownloadState, createTransferQueue } from '../web/src/transfers/queue';
import { startHost } from '../testing/integration/processes.mjs';

const MiB = 1024 * 1024;
const ROUNDS = 480; // two minutes of the manual clock
const statuses = ['completed', 'paused', 'failed', 'completed'];

// Timers that run only when the bench moves the clock.
function manualClock(start) {
  let now = start;
  let next = 1;
  const timers = new Map();
  return {
    now: () => now,
    setTimeout: (callback, ms) => {
      timers.set(next, { at: now + ms, callback });
      return next++;
    },
    clearTimeout: (id) => timers.delete(id),
    setInterval: (callback, ms) => {
      const id = next++;
      const arm = (from) => timers.set(id, { at: from + ms, callback: () => (arm(now), callback()) });
      arm(now);
      return id;
    },
    clearInterval: (id) => timers.delete(id),
    // Moves the clock, running each timer that comes due, in order.
    advance: (ms, onTimer = (run) => run()) => {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        onTimer(due[1].callback);
      }
      now = end;
    },
  };
}

const downloadItem = (i, status) => ({
  videoId: `video-${i}`,
  filename: `clip ${i}.mp4`,
  relativePath: `Folder ${i % 40}/clip ${i}.mp4`,
  rootName: 'Big Project',
  folderId: `folder-${i % 40}`,
  localPath: `/downloads/Big Project/Folder ${i % 40}/clip ${i}.mp4`,
  sizeBytes: String(500 * MiB),
  progress: status === 'completed' ? 100 : 37,
  downloadedBytes: status === 'completed' ? 500 * MiB : 185 * MiB,
  status,
  autoResume: false,
});

const uploadItem = (i, status) => ({
  id: `1700000000000-0.${i}`,
  fileName: `take ${i}.mov`,
  filePath: `/media/shoot/take ${i}.mov`,
  fileSize: 2000 * MiB,
  projectId: 'project-1',
  folderId: null,
  totalChunks: 200,
  chunksCompleted: 80,
  progress: 40,
  status,
  uploadId: `upload-${i}`,
  completedChunks: Array.from({ length: 80 }, (_, k) => k),
  uploadedBytes: 800 * MiB,
});

const summary = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = samples.reduce((sum, x) => sum + x, 0) / samples.length;
  return `mean ${mean.toFixed(3)} ms, median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, max ${sorted.at(-1).toFixed(3)} ms`;
};

it('measures the queue', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'pellux-bench-queue-'));
  const host = startHost(process.env.PELLUX_HOST, join(dir, 'data'));
  const clock = manualClock(1_700_000_000_000);
  const saves = [];
  const invoke = (cmd, args) => {
    const answer = host.invoke(cmd, args);
    if (cmd === 'save_download_state') saves.push(answer);
    return answer;
  };
  let progressHandler = () => undefined;
  const uploadReporters = [];
  const session = createStore({ apiUrl: 'http://127.0.0.1:9', sessionToken: 'token' });
  const queue = createTransferQueue({
    session: { ...session, onSignOut: () => undefined },
    library: { getSnapshot: () => ({ currentProject: null, currentFolderId: null }), fetchVideos: () => undefined },
    settings: createStore({ downloadRoot: '/downloads' }),
    invoke,
    listen: async (_event, handler) => ((progressHandler = handler), () => undefined),
    dialog: { message: async () => 'Keep running' },
    appWindow: { onCloseRequested: async () => () => undefined, close: async () => undefined },
    clock,
    online: () => () => undefined,
    // Runs that never end: they report what the bench makes them report.
    createUploadService: (_api, _token, onUpdate) => ({
      uploadFile: (item) => new Promise(() => uploadReporters.push((patch) => onUpdate(item.id, patch))),
      pause: () => undefined,
      cancel: () => undefined,
    }),
    createDownloadService: (_api, _token, onUpdate) => ({
      startDownload: (job) => {
        onUpdate(job.videoId, { status: 'downloading', lastUpdated: clock.now() });
        return new Promise(() => undefined);
      },
      cancel: () => undefined,
    }),
  });
  await queue.start();
  const downloads = Array.from({ length: 997 }, (_, i) => downloadItem(i, statuses[i % 4]));
  // Completed uploads leave the list at once; processing ones stay.
  const uploads = Array.from({ length: 997 }, (_, i) => uploadItem(i, statuses[i % 4] === 'completed' ? 'processing' : statuses[i % 4]));
  for (let i = 0; i < 3; i++) {
    downloads.push(downloadItem(1000 + i, 'pending'));
    uploads.push(uploadItem(1000 + i, 'pending'));
  }
  queue.addDownloads(downloads);
  queue.addUploads(uploads);
  await new Promise((resolve) => setTimeout(resolve, 10));
  const running = queue.getSnapshot().downloads.filter((item) => item.status === 'downloading');
  if (running.length !== 3 || uploadReporters.length !== 3) throw new Error('expected 3 + 3 running transfers');

  const eventTimes = [];
  const saveTimes = [];
  const timed = (action) => {
    const t0 = performance.now();
    action();
    eventTimes.push(performance.now() - t0);
  };
  for (let round = 1; round <= ROUNDS; round++) {
    const due = [];
    clock.advance(250, (run) => due.push(run));
    for (const [n, item] of running.entries()) {
      const downloadedBytes = 185 * MiB + round * (n + 1) * 256 * 1024;
      const payload = { videoId: item.videoId, progress: (downloadedBytes / (500 * MiB)) * 100, downloadedBytes, totalBytes: 500 * MiB };
      timed(() => progressHandler({ payload }));
    }
    for (const [n, report] of uploadReporters.entries()) {
      const uploadedBytes = 800 * MiB + round * (n + 1) * 128 * 1024;
      timed(() => report({ uploadedBytes, progress: (uploadedBytes / (2000 * MiB)) * 100, speed: 4 * MiB, eta: 300, lastUpdated: clock.now() }));
    }
    // The save timer's work: build the document and store it through the host.
    for (const run of due) {
      const before = saves.length;
      const t0 = performance.now();
      run();
      // The write starts once the writes before it have settled, a few turns later.
      for (let turn = 0; turn < 50 && saves.length === before; turn++) await new Promise((r) => setImmediate(r));
      if (saves.length > before) {
        await saves.at(-1);
        saveTimes.push(performance.now() - t0);
      }
    }
  }
  // The save's two halves: the page's (normalise, then serialise for the
  // bridge) and the host's (read, write the file and its backup).
  const { downloads: d, uploads: u } = queue.getSnapshot();
  const buildTimes = [];
  const serialiseTimes = [];
  const hostTimes = [];
  let bytes = 0;
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    const state = buildDownloadState(d, u);
    const t1 = performance.now();
    bytes = JSON.stringify({ state }).length;
    const t2 = performance.now();
    await host.invoke('save_download_state', { state });
    buildTimes.push(t1 - t0);
    serialiseTimes.push(t2 - t1);
    hostTimes.push(performance.now() - t2);
  }
  await queue.stop();
  await host.stop();
  await rm(dir, { recursive: true, force: true });
  const { downloads: listed, uploads: listedUploads } = queue.getSnapshot();
  console.log(`queue: ${listed.length + listedUploads.length} items listed, 6 transfers reporting every 250 ms for ${(ROUNDS * 250) / 1000} s`);
  console.log(`  per progress event (${eventTimes.length}): ${summary(eventTimes)} (target under 1 ms)`);
  console.log(`  per save, built and stored by pellux-host (${saveTimes.length}): ${summary(saveTimes)} (target under 50 ms)`);
  console.log(`    of which the page's normalising: ${summary(buildTimes)}`);
  console.log(`    serialising the ${(bytes / 1024).toFixed(0)} KiB document: ${summary(serialiseTimes)}`);
  console.log(`    pellux-host reading and storing it: ${summary(hostTimes)}`);
});
