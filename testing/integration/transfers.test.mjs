// The page's transfer drivers driving the real native host against the real
// local test platform: a 95 MiB upload in 10 MiB chunks that is paused and
// resumed with a storage fault in each run, then downloaded back through a
// cut connection. Both copies must be byte-identical to the source.
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DownloadService } from '../../web/src/transfers/downloads/download-service';
import { UploadService } from '../../web/src/transfers/uploads/upload-service';
import { startRig, stopRig } from './processes.mjs';
import { tracked } from './records.mjs';

const MiB = 1024 * 1024;
const fileSize = 95 * MiB;
const token = 'pellux-test-token';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let dir;
let host;
let platform;
let source;
let sourcePath;

beforeAll(async () => {
  ({ dir, platform, host } = await startRig('pellux-integration-'));
  sourcePath = join(dir, 'source', 'Reel 1.mp4');
  source = randomBytes(fileSize);
  await mkdir(join(dir, 'source'));
  await writeFile(sourcePath, source);
});

afterAll(() => stopRig({ dir, platform, host }));

const storagePuts = (entries) => entries.filter((entry) => entry.route === 'storage-put');

describe('transfers through the native host', () => {
  let videoId;

  it('uploads 95 MiB with a pause, a cut PUT and an expired link, byte-identical', async () => {
    const item = {
      id: `${Date.now()}-0.123`,
      fileName: 'Reel 1.mp4',
      filePath: sourcePath,
      fileSize,
      projectId: 'project-1',
      folderId: null,
      totalChunks: 10,
      chunksCompleted: 0,
      progress: 0,
      status: 'pending',
    };
    const record = tracked(item);

    // Run 1: the connection of chunk 1's PUT is cut; the queue pauses the
    // upload once four chunks are confirmed.
    await platform.control('POST', '/faults', {
      route: 'storage-put',
      chunkIndex: 1,
      action: { cutAfterBytes: 65536 },
    });
    const first = new UploadService(platform.baseUrl, token, record.onUpdate);
    record.listeners.add((state) => {
      if (state.chunksCompleted >= 4 && !first.isPaused) {
        first.pause();
        void host.invoke('pause_upload', { transferId: item.id });
      }
    });
    await first.uploadFile(item, host.invoke);
    record.listeners.clear();
    const paused = record.state;
    expect(paused).toMatchObject({ status: 'paused', autoResume: false });
    expect(paused.error).toBeUndefined();
    expect(paused.completedChunks.length).toBeGreaterThanOrEqual(4);
    expect(paused.completedChunks.length).toBeLessThan(10);
    expect(paused.fileMtimeMs).toBeGreaterThan(0);
    const uploadId = paused.uploadId;
    const afterFirst = (await platform.control('GET', '/log')).entries;
    const cut = storagePuts(afterFirst).filter((entry) => entry.params?.chunkIndex === '1');
    expect(cut[0]).toMatchObject({ outcome: 'cut' });
    expect(storagePuts(afterFirst).some((entry) => entry.params?.chunkIndex === '9')).toBe(false);

    // Run 2: the resumed run finds the last chunk's link expired.
    await platform.control('POST', '/faults', { route: 'storage-put', chunkIndex: 9, action: { expireLink: true } });
    const held = new Set(paused.completedChunks);
    const second = new UploadService(platform.baseUrl, token, record.onUpdate);
    await second.uploadFile({ ...paused, status: 'pending' }, host.invoke);
    const done = record.state;
    expect(done).toMatchObject({ status: 'processing', progress: 100, chunksCompleted: 10, uploadId, retryCount: 0 });
    expect([...done.completedChunks].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);

    const log = (await platform.control('GET', '/log')).entries;
    const secondRun = storagePuts(log).slice(storagePuts(afterFirst).length);
    const resent = secondRun.filter((entry) => held.has(Number(entry.params?.chunkIndex)));
    expect(resent).toEqual([]);
    const lastChunk = secondRun.filter((entry) => entry.params?.chunkIndex === '9');
    expect(lastChunk.map((entry) => entry.status)).toEqual([403, 200]);

    const upload = await platform.control('GET', `/uploads/${uploadId}`);
    expect(upload.status).toBe('completed');
    const object = await platform.control('GET', `/uploads/${uploadId}/object`);
    expect(object.length).toBe(fileSize);
    expect(sha256(object)).toBe(sha256(source));
    videoId = upload.videoId;
    expect(videoId).toBeTruthy();
  });

  it('downloads the video back through a cut connection, byte-identical', async () => {
    expect(videoId).toBeTruthy();
    await platform.control('POST', '/faults', { route: 'storage-get', videoId, action: { cutAfterBytes: 30 * MiB } });
    const localPath = join(dir, 'downloads', 'Project', 'Reel 1.mp4');
    const record = tracked({ videoId, status: 'pending' });
    const service = new DownloadService(platform.baseUrl, token, record.onUpdate);
    const job = { videoId, id: videoId, fileName: 'Reel 1.mp4', filename: 'Reel 1.mp4', relativePath: 'Reel 1.mp4' };
    const result = await service.startDownload(job, host.invoke, localPath);
    expect(result).toEqual({ finalSize: fileSize, expectedSize: fileSize });
    expect(record.state.error).toMatch(/^Network error, retrying in \d+s \(attempt 2\/10\)$/);
    const copy = await readFile(localPath);
    expect(copy.length).toBe(fileSize);
    expect(sha256(copy)).toBe(sha256(source));

    const gets = (await platform.control('GET', '/log')).entries.filter((entry) => entry.route === 'storage-get');
    expect(gets).toHaveLength(2);
    expect(gets[0].outcome).toBe('cut');
    expect(gets[1].range).toMatch(/^bytes=\d+-$/);
    expect(Number(/\d+/.exec(gets[1].range)[0])).toBeGreaterThan(0);
    const progress = host.events.filter((event) => event.event === 'download-progress');
    expect(progress.at(-1).payload).toMatchObject({
      videoId,
      downloadedBytes: fileSize,
      totalBytes: fileSize,
      progress: 100,
    });
  });

  it('uploads to a B2-style storage host in B2 mode through the B2 client', async () => {
    await platform.control('POST', '/config', { b2Style: true });
    const size = 12 * MiB + 3;
    const path = join(dir, 'source', 'b2.bin');
    await writeFile(path, source.subarray(0, size));
    const item = {
      id: `${Date.now()}-0.456`,
      fileName: 'b2.bin',
      filePath: path,
      fileSize: size,
      projectId: 'project-1',
      folderId: null,
      totalChunks: 2,
      chunksCompleted: 0,
      progress: 0,
      status: 'pending',
    };
    const record = tracked(item);
    await new UploadService(platform.baseUrl, token, record.onUpdate).uploadFile(item, host.invoke);
    await platform.control('POST', '/config', { b2Style: false });
    expect(record.state.status).toBe('processing');
    const logged = console.log.mock.calls.map((args) => args[2]);
    expect(logged).toContain('[B2] Detected Backblaze B2 endpoint — using B2-optimized settings');
    expect(logged).toContain('[3/4] Uploading batch of 2 chunks (concurrency: 4, B2 mode)');
    const object = await platform.control('GET', `/uploads/${record.state.uploadId}/object`);
    expect(sha256(object)).toBe(sha256(source.subarray(0, size)));
  });
});
