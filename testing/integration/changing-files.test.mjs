// Uploads whose file changes under them, and completions the platform
// refuses: the page's upload driver through the real native host against the
// local test platform. No upload may complete an object made of two versions
// of its file, and none may show "processing" when nothing was completed.
import { createHash, randomBytes } from 'node:crypto';
import {
  appendFileSync,
  closeSync,
  existsSync,
  openSync,
  renameSync,
  rmSync,
  statSync,
  utimesSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { UploadService } from '../../web/src/transfers/uploads/upload-service';
import { startRig, stopRig } from './processes.mjs';
import { tracked } from './records.mjs';

const MiB = 1024 * 1024;
const fileSize = 25 * MiB + 1; // three chunks of 10 MiB, the last one 5 MiB and a byte
const token = 'pellux-test-token';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let dir;
let host;
let platform;
let files = 0;

beforeAll(async () => {
  ({ dir, platform, host } = await startRig('pellux-changing-'));
});

afterAll(() => stopRig({ dir, platform, host }));

beforeEach(async () => {
  await platform.control('POST', '/reset', {});
});

async function newFile(bytes) {
  files += 1;
  const path = join(dir, `clip ${files}.mp4`);
  await writeFile(path, bytes);
  return path;
}

function newItem(path) {
  return {
    id: `${Date.now()}-0.${files}`,
    fileName: basename(path),
    filePath: path,
    fileSize,
    projectId: 'project-1',
    folderId: null,
    totalChunks: 3,
    chunksCompleted: 0,
    progress: 0,
    status: 'pending',
  };
}

const upload = (record, item, invoke = host.invoke) =>
  new UploadService(platform.baseUrl, token, record.onUpdate).uploadFile(item, invoke);
const platformUpload = (uploadId) => platform.control('GET', `/uploads/${uploadId}`);
const objectHash = async (uploadId) => sha256(await platform.control('GET', `/uploads/${uploadId}/object`));
const calls = async (route) => (await platform.control('GET', '/log')).entries.filter((entry) => entry.route === route);
const api = async (method, path, body) => {
  const headers = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(`${platform.baseUrl}${path}`, { method, headers, body: JSON.stringify(body) });
  return response.json();
};
// The modification time as the native host reports it: whole milliseconds.
const mtimeMs = (path) => Number(statSync(path, { bigint: true }).mtimeNs / 1_000_000n);

const changes = {
  // An editor writing the new version over the old one, byte for byte.
  'rewritten in place': (path, bytes) => {
    const fd = openSync(path, 'r+');
    try {
      writeSync(fd, bytes, 0, bytes.length, 0);
    } finally {
      closeSync(fd);
    }
  },
  // A new version renamed over the old one.
  replaced: (path, bytes) => {
    writeFileSync(`${path}.new`, bytes);
    renameSync(`${path}.new`, path);
  },
};

// Runs the file's upload until the queue pauses it with chunk 2 still on its
// way, and answers its record and the paused item.
async function pausedUpload(path) {
  await platform.control('POST', '/faults', { route: 'storage-put', chunkIndex: 2, action: { delayMs: 5000 } });
  const item = newItem(path);
  const record = tracked(item);
  const first = new UploadService(platform.baseUrl, token, record.onUpdate);
  record.listeners.add((state) => {
    if (state.chunksCompleted >= 1 && !first.isPaused) {
      first.pause();
      void host.invoke('pause_upload', { transferId: item.id });
    }
  });
  await first.uploadFile(item, host.invoke);
  record.listeners.clear();
  const paused = record.state;
  expect(paused.status).toBe('paused');
  expect(paused.completedChunks.length).toBeGreaterThanOrEqual(1);
  return { record, paused };
}

// The page's driver with a host that cannot open upload handles, so every
// chunk is read by path.
const withoutHandles = (cmd, args) =>
  cmd === 'open_upload_file'
    ? Promise.reject(`Cannot open file: ${args.filePath} — Permission denied (os error 13)`)
    : host.invoke(cmd, args);

describe('uploads of files that change', () => {
  // `since`: the file's time before the upload, in seconds; the host reports
  // 0 as 0 and a time before 1970 as null. The rewrite then gives it its own.
  it.each([
    ['rewritten in place with the same size', 'rewritten in place', false, undefined],
    ['replaced, its chunks read by path', 'replaced', true, undefined],
    ['whose time is 0, rewritten in place', 'rewritten in place', false, 0],
    ['whose time is before 1970, rewritten in place', 'rewritten in place', false, -86_400],
  ])(
    'a file %s during its upload is not completed; the restart uploads the new version',
    async (_n, how, byPath, since) => {
      const invoke = byPath ? withoutHandles : host.invoke;
      const next = randomBytes(fileSize);
      const path = await newFile(randomBytes(fileSize));
      if (since !== undefined) utimesSync(path, since, since);
      // Chunk 2's first PUT is refused, so that its second one reads the file
      // after the change: without the check the platform would assemble both.
      await platform.control('POST', '/faults', { route: 'storage-put', chunkIndex: 2, action: { busy503: true } });
      const item = newItem(path);
      const record = tracked(item);
      let firstUploadId;
      let changed = false;
      record.listeners.add((state) => {
        firstUploadId ??= state.uploadId;
        if (!changed && state.chunksCompleted >= 1) {
          changed = true;
          changes[how](path, next);
          if (since !== undefined) return;
          // Within the second of the recorded time: only its milliseconds differ.
          const time = Math.floor(state.fileMtimeMs / 1000) + (state.fileMtimeMs % 1000 < 500 ? 0.75 : 0.25);
          utimesSync(path, time, time);
        }
      });
      await upload(record, item, invoke);
      record.listeners.clear();
      expect(changed).toBe(true);
      expect(record.state).toMatchObject({
        status: 'pending',
        error: 'File modified during upload. Retrying automatically…',
        retryCount: 1,
        autoResume: true,
        completedChunks: [],
        uploadedBytes: 0,
        progress: 0,
        chunksCompleted: 0,
      });
      expect(record.state.uploadId).toBeUndefined();
      expect(record.state.fileMtimeMs).toBeUndefined();
      expect(await calls('complete')).toEqual([]);
      expect((await platformUpload(firstUploadId)).status).toBe('aborted');

      // The restart, as the queue makes it once its time has come.
      await upload(record, { ...record.state }, invoke);
      expect(record.state).toMatchObject({ status: 'processing', retryCount: 0, fileMtimeMs: mtimeMs(path) });
      expect(record.state.uploadId).not.toBe(firstUploadId);
      expect(await objectHash(record.state.uploadId)).toBe(sha256(next));
    },
  );

  it.each([
    ['an older', -60_000],
    ['a newer', 60_000],
  ])('a paused upload whose file is replaced by a copy of the same size with %s time starts afresh', async (_n, by) => {
    const next = randomBytes(fileSize);
    const path = await newFile(randomBytes(fileSize));
    const { record, paused } = await pausedUpload(path);
    expect(paused.fileMtimeMs).toBe(mtimeMs(path));

    // A copy restored from a backup, say: same size, another time.
    changes.replaced(path, next);
    const time = Math.floor(paused.fileMtimeMs / 1000) * 1000 + by;
    utimesSync(path, time / 1000, time / 1000);
    await upload(record, { ...paused, status: 'pending' });
    expect(record.state).toMatchObject({ status: 'processing', fileMtimeMs: time });
    expect(record.state.uploadId).not.toBe(paused.uploadId);
    expect((await platformUpload(paused.uploadId)).status).toBe('aborted');
    expect(await objectHash(record.state.uploadId)).toBe(sha256(next));
  });

  // As an item saved by an earlier version, or after a run whose first
  // validation the host refused: nothing tells a rewrite since its chunks.
  it('a paused upload with no recorded time whose file was rewritten starts afresh', async () => {
    const next = randomBytes(fileSize);
    const path = await newFile(randomBytes(fileSize));
    const { record, paused } = await pausedUpload(path);
    const held = { ...paused, status: 'pending' };
    delete held.fileMtimeMs;
    delete held.fileMtimeRecorded;
    changes['rewritten in place'](path, next);
    await upload(record, held);
    expect(record.state).toMatchObject({ status: 'processing', fileMtimeMs: mtimeMs(path) });
    expect(record.state.uploadId).not.toBe(paused.uploadId);
    expect((await platformUpload(paused.uploadId)).status).toBe('aborted');
    expect(await objectHash(record.state.uploadId)).toBe(sha256(next));
  });

  // Read through the handle opened at the start, every byte sent is of the
  // one file that handle holds, wherever it has gone.
  it('a file moved away during its upload is completed from its handle', async () => {
    const bytes = randomBytes(fileSize);
    const path = await newFile(bytes);
    // Chunk 2 is read again after the move.
    await platform.control('POST', '/faults', { route: 'storage-put', chunkIndex: 2, action: { busy503: true } });
    const item = newItem(path);
    const record = tracked(item);
    record.listeners.add((state) => {
      if (state.chunksCompleted >= 1 && !existsSync(`${path}.moved`)) renameSync(path, `${path}.moved`);
    });
    await upload(record, item);
    record.listeners.clear();
    expect(existsSync(path)).toBe(false);
    expect(record.state).toMatchObject({ status: 'processing', retryCount: 0 });
    expect(await objectHash(record.state.uploadId)).toBe(sha256(bytes));
  });
});

// The handle's own file counts once the path leads nowhere: changed under
// its new name, it is no more one version than a file changed at its path.
describe('a file moved away during its upload and then changed', () => {
  const sizeChanged =
    `File validation failed: File size changed: was ${fileSize} bytes, now ${fileSize + 1} bytes. ` +
    'File may have been modified while paused.';
  it.each([
    [
      'rewritten in place under its new name',
      (moved, state) => {
        changes['rewritten in place'](moved, randomBytes(fileSize));
        // Within the second of the recorded time: only its milliseconds differ.
        const time = Math.floor(state.fileMtimeMs / 1000) + (state.fileMtimeMs % 1000 < 500 ? 0.75 : 0.25);
        utimesSync(moved, time, time);
      },
      'pending',
      'File modified during upload. Retrying automatically…',
    ],
    ['appended to', (moved) => appendFileSync(moved, Buffer.from([1])), 'failed', sizeChanged],
  ])('%s is not completed', async (_n, change, status, error) => {
    const path = await newFile(randomBytes(fileSize));
    const moved = `${path}.moved`;
    // Chunk 2's first PUT is refused, so that its second one reads the changed file.
    await platform.control('POST', '/faults', { route: 'storage-put', chunkIndex: 2, action: { busy503: true } });
    const item = newItem(path);
    const record = tracked(item);
    let firstUploadId;
    record.listeners.add((state) => {
      firstUploadId ??= state.uploadId;
      if (state.chunksCompleted >= 1 && !existsSync(moved)) {
        renameSync(path, moved);
        change(moved, state);
      }
    });
    await upload(record, item);
    record.listeners.clear();
    expect(existsSync(moved)).toBe(true);
    expect(record.state).toMatchObject({ status, error, completedChunks: [] });
    expect(record.state.uploadId).toBeUndefined();
    expect(await calls('complete')).toEqual([]);
    expect((await platformUpload(firstUploadId)).status).toBe('aborted');
  });
});

// The page never opens an upload for a file it cannot read, and gives up on
// the platform what the item no longer holds.
describe('uploads left behind', () => {
  const uploading = async (path) =>
    (await platform.control('GET', '/uploads')).uploads.filter(
      (entry) => entry.filename === basename(path) && entry.status === 'uploading',
    );

  it('a file moved away and rewritten under its new name gets no new upload while nothing is at its path', async () => {
    const path = await newFile(randomBytes(fileSize));
    const moved = `${path}.moved`;
    await platform.control('POST', '/faults', { route: 'storage-put', chunkIndex: 2, action: { busy503: true } });
    const item = newItem(path);
    const record = tracked(item);
    record.listeners.add((state) => {
      if (state.chunksCompleted >= 1 && !existsSync(moved)) {
        renameSync(path, moved);
        changes['rewritten in place'](moved, randomBytes(fileSize));
        const time = Math.floor(state.fileMtimeMs / 1000) + (state.fileMtimeMs % 1000 < 500 ? 0.75 : 0.25);
        utimesSync(moved, time, time);
      }
    });
    await upload(record, item);
    record.listeners.clear();
    expect(record.state.error).toBe('File modified during upload. Retrying automatically…');

    // The queue's restart, then the user's retry of what failed.
    for (const retryCount of [1, 0]) {
      await upload(record, { ...record.state, status: 'pending', retryCount });
      expect(record.state).toMatchObject({
        status: 'failed',
        error: `File validation failed: File not found: ${path}`,
      });
      expect(record.state.uploadId).toBeUndefined();
      expect(await calls('initiate')).toHaveLength(1);
      expect(await uploading(path)).toEqual([]);
    }
  });

  it.each([
    ['removed', 'File not found: {path}', (path) => rmSync(path)],
    [
      'grown by a byte',
      `File size changed: was ${fileSize} bytes, now ${fileSize + 1} bytes. File may have been modified while paused.`,
      (path) => appendFileSync(path, Buffer.from([1])),
    ],
  ])('a paused upload whose file was %s fails and its upload is aborted', async (_n, reason, change) => {
    const path = await newFile(randomBytes(fileSize));
    const { record, paused } = await pausedUpload(path);
    change(path);
    await upload(record, { ...paused, status: 'pending' });
    expect(record.state).toMatchObject({
      status: 'failed',
      error: `File validation failed: ${reason.replace('{path}', path)}`,
    });
    expect(record.state.uploadId).toBeUndefined();
    expect((await platformUpload(paused.uploadId)).status).toBe('aborted');
    expect(await calls('initiate')).toHaveLength(1);
    expect(await uploading(path)).toEqual([]);
  });
});

describe('completions the platform refuses with status 200', () => {
  it('is tried again, and the upload completes once', async () => {
    const bytes = randomBytes(fileSize);
    const item = newItem(await newFile(bytes));
    await platform.control('POST', '/faults', {
      route: 'complete',
      action: { status: 200, body: { success: false, error: 'Upload could not be assembled' } },
    });
    const record = tracked(item);
    await upload(record, item);
    expect(record.state).toMatchObject({ status: 'processing', retryCount: 0 });
    expect((await calls('complete')).map((entry) => entry.fault !== null)).toEqual([true, false]);
    const done = await platformUpload(record.state.uploadId);
    expect(done.status).toBe('completed');
    expect(done.videoId).toBeTruthy();
    expect(await objectHash(record.state.uploadId)).toBe(sha256(bytes));
  });

  it('whose answer is lost once, is tried again and makes one video', async () => {
    const project = await api('POST', '/api/projects', { name: 'Lost answer', workspaceId: 'ws_local' });
    const item = { ...newItem(await newFile(randomBytes(fileSize))), projectId: project.data.id };
    await platform.control('POST', '/faults', { route: 'complete', action: { cutAfterBytes: 0 } });
    const record = tracked(item);
    await upload(record, item);
    expect(record.state.status).toBe('processing');
    expect((await calls('complete')).map((entry) => entry.outcome)).toEqual(['cut', 'finished']);
    const videos = await api('GET', `/api/videos?projectId=${project.data.id}`);
    expect(videos.data.map((video) => video.id)).toEqual([(await platformUpload(record.state.uploadId)).videoId]);
  });

  it('on every attempt, leaves the upload pending with its session, not processing', async () => {
    const item = newItem(await newFile(randomBytes(fileSize)));
    await platform.control('POST', '/faults', {
      route: 'complete',
      times: 'always',
      action: { status: 200, body: { success: false } },
    });
    const record = tracked(item);
    await upload(record, item);
    expect(record.state).toMatchObject({
      status: 'pending',
      error: 'Failed to complete upload (200). Retrying automatically…',
      retryCount: 1,
    });
    expect(record.state.completedChunks.toSorted()).toEqual([0, 1, 2]);
    expect(await calls('complete')).toHaveLength(4);
    expect((await platformUpload(record.state.uploadId)).status).not.toBe('completed');
  });
});
