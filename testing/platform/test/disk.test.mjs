import assert from 'node:assert/strict';
import { mkdtemp, readdir, rm, stat, writeFile, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { patternBytes } from '../lib/pattern.mjs';
import { Platform } from '../lib/platform.mjs';
import { beginUpload, putChunk, startPlatform } from '../support/harness.mjs';

// Larger than the most the platform reads into memory for one request body.
const CHUNK = 3 * 1024 * 1024;
let dataDir;
before(async () => {
  dataDir = await mkdtemp(join(tmpdir(), 'platform-disk-'));
});
after(() => rm(dataDir, { recursive: true, force: true }));

async function sizesIn(dir) {
  const files = (await readdir(dir, { recursive: true, withFileTypes: true })).filter((e) => e.isFile());
  return Promise.all(files.map(async (e) => (await stat(join(e.parentPath ?? e.path, e.name))).size));
}

test('chunks and the assembled video are files in the data folder, and the download streams from there with ranges', async () => {
  const h = await startPlatform({ dataDir });
  try {
    const bytes = patternBytes(4, 0, 2 * CHUNK + 123);
    const up = await beginUpload(h, bytes, CHUNK);
    for (let i = 0; i < up.totalChunks; i += 1) {
      const put = await putChunk(up.urls[i], up.chunk(i));
      assert.equal(put.status, 200);
      await h.api('POST', '/videos/chunked-upload/chunk-complete', {
        uploadId: up.uploadId,
        chunkIndex: i,
        etag: put.etag,
      });
    }
    assert.deepEqual((await sizesIn(join(dataDir, 'chunks'))).sort(), [123, CHUNK, CHUNK].sort());
    const { videoId } = (await h.api('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId })).json.data;
    assert.deepEqual(await sizesIn(join(dataDir, 'objects')), [bytes.length]);
    const link = (await h.api('GET', `/videos/${videoId}/downloads`)).json.data.downloads[0].downloadUrl;
    const part = await fetch(link, { headers: { Range: `bytes=${CHUNK - 10}-${CHUNK + 9}` } });
    assert.equal(part.status, 206);
    assert.ok(Buffer.from(await part.arrayBuffer()).equals(bytes.subarray(CHUNK - 10, CHUNK + 10)));
    await h.api('DELETE', `/videos/${videoId}`);
    assert.deepEqual(await sizesIn(join(dataDir, 'objects')), []);
  } finally {
    await h.stop();
  }
});

test('a second platform may not share a data folder that is in use', async () => {
  const first = await new Platform({ dataDir }).start(0);
  try {
    await assert.rejects(new Platform({ dataDir }).start(0), /in use by process/);
  } finally {
    await first.stop();
  }
  const next = await new Platform({ dataDir }).start(0);
  await next.stop();
});

test('clearData empties what an earlier run left and keeps the folder', async () => {
  await mkdir(join(dataDir, 'objects'), { recursive: true });
  await writeFile(join(dataDir, 'objects', 'object-1.bin'), 'old');
  const p = await new Platform({ dataDir, clearData: true }).start(0);
  try {
    assert.deepEqual(await readdir(join(dataDir, 'objects')), []);
  } finally {
    await p.stop();
  }
});
