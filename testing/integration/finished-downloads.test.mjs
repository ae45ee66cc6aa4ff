// A download whose file is already on disk, against a storage that answers a
// range from the end of the object with 416 InvalidRange and no Content-Range
// (as Ceph's RADOS Gateway does): the page's download driver and the real
// native host judge the file by the size a HEAD of the link declares.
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
      times: 'always',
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
    const log = (await platform.control('GET', '/log')).entries.filter((entry) => entry.params?.videoId === video.id);
    const storage = log.filter((entry) => entry.route.startsWith('storage-'));
    expect(storage.map((entry) => [entry.route, entry.status, entry.range ?? null])).toEqual([
      ['storage-get', 416, `bytes=${size + extra}-`],
      ['storage-head', 200, null],
    ]);
  });
});
