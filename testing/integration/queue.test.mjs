// The transfer queue with the real drivers and the real native host against
// the local test platform: a folder tree of three levels goes up through the
// upload planner and comes back down into another folder, each direction
// paused and resumed on the way. The close guard's confirm path ends the first
// queue mid-download; a second queue, on a restarted host, restores from the
// host's state file and finishes. Every copy must match its source.
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createApiClient } from '../../web/src/api/client';
import { createStore } from '../../web/src/lib/store';
import { createTransferQueue } from '../../web/src/transfers/queue';
import { createUploadPlanner } from '../../web/src/transfers/queue/planning/upload-planner';
import { hostPath, startHost, startRig, stopRig } from './processes.mjs';

const MiB = 1024 * 1024;
const token = 'pellux-test-token';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// 20 files in three levels below the picked folder: one empty, one of 150 MiB.
const bigFile = 'Reels/Day 1/A001 big.mov';
const tree = [
  ['notes.txt', 0],
  [bigFile, 150 * MiB],
  ...Array.from({ length: 6 }, (_, i) => [`Reels/clip ${i + 1}.mp4`, 40_000 + i * 777_777]),
  ...Array.from({ length: 6 }, (_, i) => [`Reels/Day 1/take ${i + 1}.mov`, 1 + i * 333_333]),
  ...Array.from({ length: 6 }, (_, i) => [`Reels/Day 2/Sound/track ${i + 1}.wav`, 11 * MiB + i * 1000]),
];

let dir;
let sourceDir;
let copyDir;
let platform;
let host;
const hashes = new Map();

async function startQueue({ projectId }) {
  const session = createStore({ apiUrl: platform.baseUrl, sessionToken: token });
  const library = createStore({
    currentProject: { id: projectId, name: 'Round trip' },
    currentFolderId: null,
    folderTree: [],
  });
  const settings = createStore({ downloadRoot: copyDir, askDownloadPath: false, conflictStrategy: 'resume' });
  const dialogAnswers = [];
  const windowState = { closed: 0 };
  let closeHandler = async () => undefined;
  const queue = createTransferQueue({
    session: { ...session, onSignOut: () => undefined },
    library: { getSnapshot: library.getSnapshot, fetchVideos: () => undefined },
    settings,
    invoke: host.invoke,
    listen: async (event, handler) => host.onEvent((message) => message.event === event && handler(message)),
    dialog: { message: async () => dialogAnswers.shift() ?? 'Keep running' },
    appWindow: {
      onCloseRequested: async (handler) => {
        closeHandler = handler;
        return () => undefined;
      },
      close: async () => {
        windowState.closed += 1;
        await closeHandler({ preventDefault: () => undefined });
      },
    },
    online: () => () => undefined,
  });
  await queue.start();
  // The shell's close request: answers whether the window may go.
  const requestClose = async () => {
    let prevented = false;
    await closeHandler({ preventDefault: () => (prevented = true) });
    return !prevented;
  };
  return { queue, session, library, settings, dialogAnswers, windowState, requestClose };
}

// Resolves once `test` holds for the queue's snapshot.
function until(queue, test, what) {
  return new Promise((resolveWait, reject) => {
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`timed out waiting for ${what}`));
    }, 200_000);
    const check = () => {
      if (!test(queue.getSnapshot())) return;
      clearTimeout(timer);
      stop();
      resolveWait(queue.getSnapshot());
    };
    const stop = queue.subscribe(check);
    check();
  });
}

const byPath = (list, relativePath) => list.find((item) => item.relativePath === relativePath);

beforeAll(async () => {
  ({ dir, platform, host } = await startRig('pellux-queue-', ['--seed', '1', '--processing-ms', '0']));
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  sourceDir = join(dir, 'Source');
  copyDir = join(dir, 'Copies');
  for (const [relativePath, size] of tree) {
    const bytes = randomBytes(size);
    hashes.set(relativePath, sha256(bytes));
    await mkdir(dirname(join(sourceDir, relativePath)), { recursive: true });
    await writeFile(join(sourceDir, relativePath), bytes);
  }
});

afterAll(() => stopRig({ dir, platform, host }));

async function api(method, path, body) {
  const response = await fetch(`${platform.baseUrl}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await response.json()).data;
}

describe('the transfer queue through the native host', () => {
  let projectId;
  let uploaded;

  it('uploads a folder tree of 20 files, the big one paused and resumed, byte-identical on the platform', async () => {
    const [workspace] = await api('GET', '/workspaces');
    projectId = (await api('POST', '/projects', { name: 'Round trip', workspaceId: workspace.id })).id;
    const first = await startQueue({ projectId });
    const { queue, session, library } = first;
    const planner = createUploadPlanner({
      session: { ...session, api: createApiClient(fetch, session.getSnapshot) },
      settings: first.settings,
      library: { ...library, fetchFolders: async () => undefined },
      queue,
      invoke: host.invoke,
      dialog: { open: async () => sourceDir },
      fetch,
      timers: { setTimeout, clearTimeout, setInterval, clearInterval, now: Date.now },
      showDownloads: () => undefined,
    });
    await planner.addUploadFolder();
    expect(queue.getSnapshot().uploads).toHaveLength(tree.length);

    const big = await until(queue, (s) => (byPath(s.uploads, bigFile)?.completedChunks?.length ?? 0) >= 3, 'chunks');
    queue.pauseUpload(byPath(big.uploads, bigFile).id);
    expect(byPath(queue.getSnapshot().uploads, bigFile)).toMatchObject({ status: 'paused', autoResume: false });
    queue.resumeUpload(byPath(queue.getSnapshot().uploads, bigFile));

    const done = await until(queue, (s) => s.uploads.every((item) => item.status === 'processing'), 'uploads');
    uploaded = done.uploads;
    const folders = (await api('GET', `/projects/${projectId}/folders`)) ?? [];
    expect(JSON.stringify(folders)).toContain('Sound');
    for (const item of uploaded) {
      const record = await platform.control('GET', `/uploads/${item.uploadId}`);
      expect(record.sha256, item.relativePath).toBe(hashes.get(item.relativePath));
    }
    await first.queue.stop();
  });

  it('downloads them back, pauses and resumes, closes through the guard, and a new queue on a restarted host finishes', async () => {
    const first = await startQueue({ projectId });
    const { queue } = first;
    const items = [];
    for (const item of uploaded) {
      const record = await platform.control('GET', `/uploads/${item.uploadId}`);
      items.push({
        videoId: record.videoId,
        filename: item.fileName,
        relativePath: item.relativePath,
        rootName: 'Round trip',
        folderId: item.folderId,
        sizeBytes: String(item.fileSize),
        progress: 0,
        status: 'pending',
      });
    }
    // The big file comes slowly enough for the pause and the close to find it moving.
    const bigVideo = items.find((item) => item.relativePath === bigFile).videoId;
    await platform.control('POST', '/faults', {
      route: 'storage-get',
      videoId: bigVideo,
      times: 'always',
      action: { throttleBytesPerSec: 25 * MiB },
    });
    queue.addDownloads(items);

    const moving = await until(
      queue,
      (s) => (byPath(s.downloads, bigFile)?.downloadedBytes ?? 0) > 20 * MiB,
      'big download',
    );
    queue.pauseDownload(byPath(moving.downloads, bigFile));
    await until(queue, (s) => byPath(s.downloads, bigFile)?.status === 'paused', 'pause');
    queue.requeueDownload(byPath(queue.getSnapshot().downloads, bigFile));
    await until(queue, (s) => (byPath(s.downloads, bigFile)?.downloadedBytes ?? 0) > 60 * MiB, 'resumed download');

    first.dialogAnswers.push('Close and resume later');
    expect(await first.requestClose()).toBe(false);
    expect(first.windowState.closed).toBe(1);
    await first.queue.stop();
    await host.stop();

    await platform.control('DELETE', '/faults');
    host = startHost(hostPath, join(dir, 'data'));
    const second = await startQueue({ projectId });
    const restored = byPath(second.queue.getSnapshot().downloads, bigFile);
    expect(restored.status).not.toBe('completed');
    expect(restored.downloadedBytes).toBeGreaterThan(20 * MiB);
    const since = (await platform.control('GET', '/log')).entries.at(-1)?.seq ?? 0;
    const settled = await until(
      second.queue,
      (s) => s.downloads.every((item) => item.status === 'completed' || item.status === 'failed'),
      'downloads',
    );
    // The restored download went on from the bytes on disk.
    const gets = (await platform.control('GET', `/log?since=${since}`)).entries.filter(
      (entry) => entry.route === 'storage-get' && entry.path.includes(bigVideo),
    );
    expect(gets.map((entry) => entry.status)).toContain(206);
    for (const item of settled.downloads) {
      if (item.relativePath === 'notes.txt') {
        // The native download refuses a source with no bytes at all.
        expect(item).toMatchObject({ status: 'failed', error: 'Downloaded file is empty' });
        continue;
      }
      expect(item.status, item.relativePath).toBe('completed');
      const path = join(copyDir, 'Round trip', item.relativePath);
      expect((await stat(path)).size).toBe(Number(item.sizeBytes));
      expect(sha256(await readFile(path)), item.relativePath).toBe(hashes.get(item.relativePath));
    }
    await second.queue.stop();
  });
});
