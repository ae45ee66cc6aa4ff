// Sizes asked of storage links as real S3 stores sign them, for one method:
// the test platform refuses a HEAD of a GET link, so every size question is a
// GET of the first byte. A download whose file is already on disk, against a
// storage that answers a range from the end of the object with 416
// InvalidRange and no Content-Range (as Ceph's RADOS Gateway does): the
// page's download driver and the real native host judge the file by the size
// the link declares. A link the API gives without a size: the driver asks the
// storage itself, and the native verification asks the same way.
import { randomBytes } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DownloadService } from '../../web/src/transfers/downloads/download-service';
import { startRig, stopRig } from './processes.mjs';
import { tracked } from './records.mjs';

const token = 'pellux-test-token';
const size = 300_000;
const invalidRange =
  '<?xml version="1.0" encoding="UTF-8"?><Error><Code>InvalidRange</Code><BucketName>pellux-media</BucketName></Error>';

let rig;

beforeAll(async () => {
  rig = await startRig('pellux-finished-downloads-');
});

afterAll(() => stopRig(rig ?? {}));

async function downloadLink(videoId) {
  const response = await fetch(`${rig.platform.baseUrl}/api/videos/${videoId}/downloads`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  return (await response.json()).data.downloads[0].downloadUrl;
}

// [route, status, Range] of every storage request for the video.
async function storageRequests(videoId) {
  const log = (await rig.platform.control('GET', '/log')).entries;
  return log
    .filter((entry) => entry.params?.videoId === videoId && entry.route.startsWith('storage-'))
    .map((entry) => [entry.route, entry.status, entry.range ?? null]);
}

describe('a download over a file already on disk, the storage silent about the size', () => {
  it.each([
    { name: 'whole', extra: 0, result: { finalSize: 0, expectedSize: size } },
    { name: 'longer', extra: 1, error: `Existing file size mismatch: expected ${size} bytes, got ${size + 1} bytes` },
  ])('with the file $name', async ({ name, extra, result, error }) => {
    const { platform, host, dir } = rig;
    const bytes = randomBytes(size);
    const video = await platform.control('POST', '/videos', {
      filename: `${name}.mp4`,
      base64: bytes.toString('base64'),
    });
    await platform.control('POST', '/faults', {
      route: 'storage-get',
      videoId: video.id,
      action: { status: 416, body: invalidRange, headers: { 'Content-Type': 'application/xml' } },
    });
    const onDisk = Buffer.concat([bytes, Buffer.alloc(extra, 0x78)]);
    const localPath = join(dir, 'downloads', `${name}.mp4`);
    await mkdir(join(dir, 'downloads'), { recursive: true });
    await writeFile(localPath, onDisk);
    const record = tracked({ videoId: video.id, status: 'pending' });
    const service = new DownloadService(platform.baseUrl, token, record.onUpdate);
    const job = { videoId: video.id, id: video.id, fileName: `${name}.mp4`, filename: `${name}.mp4` };

    const answer = await service.startDownload(job, host.invoke, localPath);

    if (result) {
      expect(answer).toEqual(result);
      expect(record.state.status).not.toBe('failed');
    } else {
      expect(answer).toBeUndefined();
      expect(record.state).toMatchObject({ status: 'failed', error });
    }
    expect((await readFile(localPath)).equals(onDisk)).toBe(true);
    expect(await storageRequests(video.id)).toEqual([
      ['storage-get', 416, `bytes=${size + extra}-`],
      ['storage-get', 206, 'bytes=0-0'],
    ]);
  });
});

describe('a link the API gives without a size', () => {
  it('is sized by the driver with a ranged GET, and the finished file verified the same way', async () => {
    const { platform, host, dir } = rig;
    const bytes = randomBytes(size);
    const video = await platform.control('POST', '/videos', {
      filename: 'unsized.mp4',
      base64: bytes.toString('base64'),
    });
    const link = await downloadLink(video.id);
    await platform.control('POST', '/faults', {
      route: 'downloads',
      videoId: video.id,
      action: { status: 200, body: { success: true, data: { downloads: [{ type: 'source', downloadUrl: link }] } } },
    });
    const localPath = join(dir, 'downloads', 'unsized.mp4');
    await mkdir(join(dir, 'downloads'), { recursive: true });
    const record = tracked({ videoId: video.id, status: 'pending' });
    const starts = [];
    record.listeners.add((state) => {
      if (state.status === 'downloading') starts.push(state.expectedSizeBytes);
    });
    const service = new DownloadService(platform.baseUrl, token, record.onUpdate);
    const job = { videoId: video.id, id: video.id, fileName: 'unsized.mp4', filename: 'unsized.mp4' };

    const answer = await service.startDownload(job, host.invoke, localPath);

    expect(answer).toEqual({ finalSize: size, expectedSize: size });
    expect(starts[0]).toBe(size);
    expect((await readFile(localPath)).equals(bytes)).toBe(true);
    const verdict = await host.invoke('verify_download_file', { localPath, streamUrl: await downloadLink(video.id) });
    expect(verdict).toEqual({
      actualSize: size,
      expectedSize: size,
      message: 'File verified complete',
      status: 'complete',
    });
    expect(await storageRequests(video.id)).toEqual([
      ['storage-get', 206, 'bytes=0-0'],
      ['storage-get', 200, null],
      ['storage-get', 206, 'bytes=0-0'],
    ]);
  });
});
