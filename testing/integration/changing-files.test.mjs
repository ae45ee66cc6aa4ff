// Uploads whose file changes under them, and completions the platform
// refuses: the page's upload driver through the real native host against the
// local test platform. No upload may complete an object made of two versions
// of its file, and none may show "processing" when nothing was completed.
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, openSync, renameSync, statSync, utimesSync, writeFileSync, writeSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { UploadService } from '../../web/src/transfers/uploads/upload-service';
import { startHost, startPlatform } from './processes.mjs';
import { tracked } from './records.mjs';

const repo = resolve(new URL('.', import.meta.url).pathname, '../..');
const hostPath = process.env.PELLUX_HOST ?? join(repo, 'build/bin/pellux-host');
const MiB = 1024 * 1024;
const fileSize = 25 * MiB + 1; // three chunks of 10 MiB, the last one 5 MiB and a byte
const token = 'pellux-test-token';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let dir;
let host;
let platform;
let files = 0;

beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), 'pellux-changing-'));
  platform = await startPlatform(join(repo, 'testing/platform/server.mjs'));
  host = startHost(hostPath, join(dir, 'data'));
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterAll(async () => {
  await host?.stop();
  await platform?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
});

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

// The page's driver with a host that cannot open upload handles, so every
// chunk is read by path.
const withoutHandles = (cmd, args) =>
  cmd === 'open_upload_file'
    ? Promise.reject(`Cannot open file: ${args.filePath} — Permission denied (os error 13)`)
    : host.invoke(cmd, args);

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
