// Completions whose outcome the page does not see, and refusals inside the
// platform's answer envelope: the page's upload driver through the real
// native host against the local test platform. One item never makes two
// videos, and a refusal is shown in the platform's own words.
import { createHash, randomBytes } from 'node:crypto';
import { writeFile } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createStore } from '../../web/src/lib/store';
import { createTransferQueue } from '../../web/src/transfers/queue';
import { buildDownloadState } from '../../web/src/transfers/queue/transfer-state';
import { readStoredLists, restoreTransfers } from '../../web/src/transfers/queue/restore';
import { completionUnconfirmedText, UploadService } from '../../web/src/transfers/uploads/upload-service';
import { hostPath, startHost, startRig, stopRig } from './processes.mjs';
import { tracked } from './records.mjs';

const MiB = 1024 * 1024;
const fileSize = 25 * MiB + 1; // three chunks
const token = 'pellux-test-token';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let dir;
let host;
let platform;
let files = 0;

beforeAll(async () => {
  ({ dir, platform, host } = await startRig('pellux-completions-'));
});

afterAll(() => stopRig({ dir, platform, host }));

beforeEach(async () => {
  await platform.control('POST', '/reset', {});
  await platform.control('POST', '/config', { forgetCompletedUploads: false });
});

const api = async (method, path, body) => {
  const headers = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(`${platform.baseUrl}${path}`, { method, headers, body: JSON.stringify(body) });
  return response.json();
};
const calls = async (route) => (await platform.control('GET', '/log')).entries.filter((entry) => entry.route === route);
const faults = (...list) => platform.control('POST', '/faults', { faults: list });

// A file of its own in a project of its own, so that its videos can be counted.
async function newUpload(bytes = randomBytes(fileSize)) {
  files += 1;
  const path = join(dir, `take ${files}.mp4`);
  await writeFile(path, bytes);
  const project = await api('POST', '/api/projects', { name: `Take ${files}`, workspaceId: 'ws_local' });
  const item = {
    id: `${Date.now()}-0.${files}`,
    fileName: basename(path),
    filePath: path,
    fileSize,
    projectId: project.data.id,
    folderId: null,
    totalChunks: 3,
    chunksCompleted: 0,
    progress: 0,
    status: 'pending',
  };
  return { item, bytes, videos: async () => (await api('GET', `/api/videos?projectId=${project.data.id}`)).data };
}

const service = (record, deps) => new UploadService(platform.baseUrl, token, record.onUpdate, deps);

// Runs the item as the queue does: again while it ends pending (its restart
// time is not waited for), at most seven runs.
async function runLikeTheQueue(record, item) {
  await service(record).uploadFile(item, host.invoke);
  for (let runs = 1; runs < 7 && record.state.status === 'pending'; runs += 1) {
    await service(record).uploadFile({ ...record.state }, host.invoke);
  }
}

// The item after the application stored it, quit and read it back through
// the host's transfer-state file.
async function afterRestart(item) {
  await host.invoke('save_download_state', { state: buildDownloadState([], [item]) });
  const [stored] = await readStoredLists(host.invoke);
  const { uploads } = await restoreTransfers(stored, { invoke: host.invoke });
  return uploads.find((entry) => entry.id === item.id);
}

const unconfirmed = {
  status: 'unconfirmed',
  error: completionUnconfirmedText,
  autoResume: false,
  completedChunks: [],
  uploadedBytes: 0,
  progress: 0,
};

describe('a completion whose outcome was not seen, on a platform that forgets completed uploads', () => {
  it.each([
    ['its answer is lost', { cutAfterBytes: 0 }, 1],
    ['it answers 500 after completing', { status: 500, afterRoute: true }, 1],
    [
      'it answers 200 with success false while completing',
      { status: 200, body: { success: false }, afterRoute: true },
      'always',
    ],
  ])('when %s, makes one video and says it may be there', async (_n, action, times) => {
    await platform.control('POST', '/config', { forgetCompletedUploads: true });
    const { item, videos } = await newUpload();
    await faults({ route: 'complete', times, action });
    const record = tracked(item);
    await runLikeTheQueue(record, item);
    expect(record.state).toMatchObject(unconfirmed);
    expect(record.state.uploadId).toBeUndefined();
    expect(await calls('initiate')).toHaveLength(1);
    expect(await videos()).toHaveLength(1);
  });

  it('sent before the application quit, makes no second upload after the restart', async () => {
    await platform.control('POST', '/config', { forgetCompletedUploads: true });
    const { item, videos } = await newUpload();
    await faults({ route: 'complete', action: { cutAfterBytes: 0 } });
    const record = tracked(item);
    const box = {};
    // The application quits while the completion's answer is on its way.
    const first = service(record, {
      fetch: async (url, init) => {
        if (!url.endsWith('/complete')) return fetch(url, init);
        box.saved = record.state;
        const answer = await fetch(url, init);
        first.cancel();
        return answer;
      },
    });
    await first.uploadFile(item, host.invoke);
    expect(box.saved.status).toBe('uploading');
    const restored = await afterRestart(box.saved);
    expect(restored).toMatchObject({ status: 'pending', autoResume: true, uploadId: box.saved.uploadId });

    const next = tracked(restored);
    await runLikeTheQueue(next, restored);
    expect(next.state).toMatchObject(unconfirmed);
    expect(await calls('initiate')).toHaveLength(1);
    expect(await videos()).toHaveLength(1);
    // Ended: a later start of the application does not take it up again.
    expect(await afterRestart(next.state)).toMatchObject({ status: 'unconfirmed', autoResume: false });
  });

  it('sending it again is the user’s choice, and makes a new upload', async () => {
    await platform.control('POST', '/config', { forgetCompletedUploads: true });
    const { item, bytes, videos } = await newUpload();
    await faults({ route: 'complete', action: { cutAfterBytes: 0 } });
    const record = tracked(item);
    await runLikeTheQueue(record, item);
    expect(record.state.status).toBe('unconfirmed');
    // The panel's Retry: pending again, with the counter reset.
    await service(record).uploadFile({ ...record.state, status: 'pending', retryCount: 0 }, host.invoke);
    expect(record.state.status).toBe('processing');
    expect(await calls('initiate')).toHaveLength(2);
    expect(await videos()).toHaveLength(2);
    const [latest] = await videos();
    expect(sha256(await platform.control('GET', `/videos/${latest.id}/bytes`))).toBe(sha256(bytes));
  });
});

describe('a completion whose answer is lost once', () => {
  it('then answered 409 while it is still being assembled, makes one video', async () => {
    const { item, videos } = await newUpload();
    await faults(
      { route: 'complete', action: { cutAfterBytes: 0 } },
      {
        route: 'complete',
        action: { status: 409, body: { success: false, error: 'Upload completion already in progress' } },
      },
    );
    const record = tracked(item);
    await runLikeTheQueue(record, item);
    expect(record.state).toMatchObject({ status: 'processing', retryCount: 0 });
    expect((await calls('complete')).map((entry) => entry.status)).toEqual([200, 409, 200]);
    expect(await videos()).toHaveLength(1);
  });
});

describe('refusals in the envelope of a 200 answer', () => {
  it('an initiate refused for the storage limit fails at once in the platform’s words', async () => {
    const { item, videos } = await newUpload();
    const refusal = 'Storage limit exceeded: this workspace has 0 bytes left';
    await faults({
      route: 'initiate',
      times: 'always',
      action: { status: 200, body: { success: false, error: refusal } },
    });
    const record = tracked(item);
    await runLikeTheQueue(record, item);
    expect(record.state).toMatchObject({ status: 'failed', error: refusal, autoResume: false });
    expect(await calls('initiate')).toHaveLength(1);
    expect(await videos()).toEqual([]);
  });

  it.each([
    ['chunk-complete', { skip: 1 }, 'Chunk could not be recorded'],
    ['batch-chunk-urls', {}, 'Upload links are not available yet'],
  ])('a %s refused is a failure of that call; the restart completes the file', async (route, match, refusal) => {
    const { item, bytes, videos } = await newUpload();
    await faults({ route, ...match, action: { status: 200, body: { success: false, error: refusal } } });
    const record = tracked(item);
    await service(record).uploadFile(item, host.invoke);
    expect(record.state).toMatchObject({ status: 'pending', error: `${refusal}. Retrying automatically…` });
    expect(await calls('complete')).toEqual([]);
    await service(record).uploadFile({ ...record.state }, host.invoke);
    expect(record.state.status).toBe('processing');
    const [video] = await videos();
    expect(sha256(await platform.control('GET', `/videos/${video.id}/bytes`))).toBe(sha256(bytes));
  });
});

// The transfer queue over `host`, with the page's upload driver; `fetch` is
// the one its uploads use.
async function startQueue(host, fetchForUploads) {
  const session = createStore({ apiUrl: platform.baseUrl, sessionToken: token });
  const queue = createTransferQueue({
    session: { ...session, onSignOut: () => undefined },
    library: { getSnapshot: () => ({ currentProject: null, currentFolderId: null }), fetchVideos: () => undefined },
    settings: createStore({ downloadRoot: dir }),
    invoke: host.invoke,
    listen: async () => () => undefined,
    dialog: { message: async () => 'Keep running' },
    appWindow: { onCloseRequested: async () => () => undefined, close: async () => undefined },
    online: () => () => undefined,
    createUploadService: (apiUrl, sessionToken, onUpdate, hooks) =>
      new UploadService(apiUrl, sessionToken, onUpdate, { ...hooks, fetch: fetchForUploads }),
  });
  await queue.start();
  return queue;
}

// Resolves with the upload once `test` holds for it; bounded.
function untilUpload(queue, id, test, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`timed out waiting for ${what}`));
    }, 120_000);
    const check = () => {
      const item = queue.getSnapshot().uploads.find((entry) => entry.id === id);
      if (!item || !test(item)) return;
      clearTimeout(timer);
      stop();
      resolve(item);
    };
    const stop = queue.subscribe(check);
    check();
  });
}

// Polls the host's state file, at most 30 s, until `test` holds for it.
async function untilStored(host, test) {
  for (let tries = 0; tries < 300; tries += 1) {
    if (test(await host.invoke('get_download_state', {}))) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the state file never held what was waited for');
}

describe('a completion sent just before the host is killed', () => {
  it('was marked in the state file before it went: the restart makes no second upload', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await platform.control('POST', '/config', { forgetCompletedUploads: true });
    const { item, videos } = await newUpload();
    const dataHome = join(dir, `killed ${files}`);
    const first = startHost(hostPath, dataHome);
    const storedUpload = (state) => state?.uploads?.find((entry) => entry.id === item.id);
    const queue = await startQueue(first, async (url, init) => {
      // The chunks are confirmed once the state file holds the upload: what
      // a save before the completion wrote.
      if (url.endsWith('/chunk-complete')) await untilStored(first, (state) => storedUpload(state)?.uploadId);
      if (url.endsWith('/complete')) await first.kill();
      return fetch(url, init);
    });
    queue.addUploads([item]);
    const done = await untilUpload(queue, item.id, (entry) => entry.status === 'processing', 'the completion');
    expect(done.completionSentFor).toBe(done.uploadId);
    expect(await videos()).toHaveLength(1);
    await queue.stop();

    const second = startHost(hostPath, dataHome);
    try {
      const again = await startQueue(second, fetch);
      const ended = await untilUpload(
        again,
        item.id,
        (entry) => entry.status !== 'pending' && entry.status !== 'uploading',
        'the restarted upload to end',
      );
      expect(ended).toMatchObject(unconfirmed);
      expect(await calls('initiate')).toHaveLength(1);
      expect(await videos()).toHaveLength(1);
      await again.stop();
    } finally {
      await second.stop();
    }
  });
});
