import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { presign } from '../lib/links.mjs';
import { patternBytes } from '../lib/pattern.mjs';
import { beginUpload, putChunk, rawRequest, startPlatform, TOKEN } from '../support/harness.mjs';

const SIZE = 200000;
let h;
const link = async () => (await h.api('GET', '/videos/f1/downloads')).json.data.downloads[0].downloadUrl;
const fault = async (spec) => {
  const res = await h.control('POST', '/faults', spec);
  assert.equal(res.status, 200, res.text);
  return res.json.ids[0];
};

before(async () => {
  h = await startPlatform();
  await h.control('POST', '/videos', { id: 'f1', size: SIZE, seed: 2 });
});
beforeEach(() => h.control('POST', '/reset', {}));
after(() => h.stop());

test('a set status and body answer once, then the route works again', async () => {
  await fault({ route: 'downloads', action: { status: 500, body: { error: 'boom' } } });
  const first = await h.api('GET', '/videos/f1/downloads');
  assert.deepEqual([first.status, first.json], [500, { error: 'boom' }]);
  assert.equal((await h.api('GET', '/videos/f1/downloads')).status, 200);
  const defaulted = await fault({ route: 'complete', action: { status: 410 } });
  const gone = await h.api('POST', '/videos/chunked-upload/complete', { uploadId: 'x' });
  assert.deepEqual([gone.status, gone.json], [410, { success: false, error: 'Injected failure (410)' }]);
  assert.equal(typeof defaulted, 'number');
});

test('skip, times and chunkIndex pick which requests fail', async () => {
  const bytes = patternBytes(1, 0, 40);
  const up = await beginUpload(h, bytes, 10);
  await fault({ route: 'storage-put', chunkIndex: 2, skip: 1, times: 2, action: { busy503: true } });
  const statuses = [];
  for (const i of [0, 2, 1, 2, 3, 2, 2]) statuses.push((await putChunk(up.urls[i], up.chunk(i))).status);
  assert.deepEqual(statuses, [200, 200, 200, 503, 200, 503, 200]);
  assert.deepEqual((await h.control('GET', '/faults')).json.faults, []);
});

test('busy503 on storage answers SlowDown with Retry-After', async () => {
  await fault({ route: 'storage-get', action: { busy503: true } });
  const res = await rawRequest(await link());
  assert.equal(res.status, 503);
  assert.equal(res.headers['retry-after'], '1');
  assert.match(res.body.toString(), /<Code>SlowDown<\/Code>/);
});

test('delayMs holds the answer back', async () => {
  await fault({ method: 'GET', path: '/api/videos/*/downloads', action: { delayMs: 300 } });
  const started = Date.now();
  const res = await h.api('GET', '/videos/f1/downloads');
  assert.equal(res.status, 200);
  assert.ok(Date.now() - started >= 290);
});

test('stall never answers until a reset drops the connection', async () => {
  await fault({ route: 'downloads', action: { stall: true } });
  const pending = rawRequest(`${h.base}/api/videos/f1/downloads`, { headers: { Authorization: `Bearer ${TOKEN}` } });
  const early = await Promise.race([pending, new Promise((r) => setTimeout(() => r('still waiting'), 300))]);
  assert.equal(early, 'still waiting');
  await h.control('POST', '/reset', {});
  const res = await pending;
  assert.ok(res.error, 'the stalled request ends without an answer');
  assert.equal(res.status, undefined);
});

test('cutAfterBytes ends a download after that many body bytes; with stall it hangs there', async () => {
  await fault({ route: 'storage-get', action: { cutAfterBytes: 70000 } });
  const res = await rawRequest(await link(), { headers: { Range: 'bytes=1000-' } });
  assert.equal(res.status, 206);
  assert.equal(res.headers['content-length'], String(SIZE - 1000));
  assert.equal(res.body.length, 70000);
  assert.ok(res.body.equals(patternBytes(2, 1000, 70000)));
  assert.ok(res.error || res.complete === false);

  await fault({ route: 'storage-get', action: { cutAfterBytes: 100, stall: true } });
  const hung = rawRequest(await link());
  const early = await Promise.race([hung, new Promise((r) => setTimeout(() => r('still waiting'), 300))]);
  assert.equal(early, 'still waiting');
  await h.control('POST', '/reset', {});
  const ended = await hung;
  assert.equal(ended.body.length, 100);
  const entry = (await h.control('GET', '/log')).json.entries;
  assert.equal(entry.length, 0, 'reset clears the log');
});

test('cutAfterBytes on a chunk PUT closes the connection and stores nothing', async () => {
  const bytes = patternBytes(6, 0, 64 * 1024);
  const up = await beginUpload(h, bytes, 32 * 1024);
  await fault({ route: 'storage-put', action: { cutAfterBytes: 1000 } });
  const res = await rawRequest(up.urls[0], { method: 'PUT', body: up.chunk(0) });
  assert.ok(res.error);
  const state = (await h.control('GET', `/uploads/${up.uploadId}`)).json;
  assert.deepEqual(state.storedChunkIndexes, []);
  assert.equal((await putChunk(up.urls[0], up.chunk(0))).status, 200);
});

test('expireLink makes storage refuse a link and the API issue expired ones', async () => {
  const good = presign(h.platform, 'HEAD', new URL(await link()).pathname);
  await fault({ route: 'storage-head', action: { expireLink: true } });
  const head = await rawRequest(good, { method: 'HEAD' });
  assert.equal(head.status, 403);
  assert.equal((await rawRequest(good, { method: 'HEAD' })).status, 200);

  await fault({ route: 'downloads', action: { expireLink: true } });
  const stale = await link();
  const res = await rawRequest(stale);
  assert.equal(res.status, 403);
  assert.match(res.body.toString(), /Request has expired/);

  const up = await beginUpload(h, patternBytes(1, 0, 10), 10);
  await fault({ route: 'batch-chunk-urls', action: { expireLink: true } });
  const urls = await h.api('POST', '/videos/chunked-upload/batch-chunk-urls', {
    uploadId: up.uploadId,
    chunkIndexes: [0],
  });
  const put = await putChunk(urls.json.data.urls[0].uploadUrl, up.chunk(0));
  assert.equal(put.status, 403);
  assert.match(put.text, /Request has expired/);
});

test('B2 style links name the B2 endpoint and still work on 127.0.0.1', async () => {
  await h.control('POST', '/config', { b2Style: true });
  try {
    const url = await link();
    assert.ok(url.startsWith(`${h.base}/`));
    assert.ok(url.includes('backblazeb2.com') && url.includes('s3.us-west-004'));
    assert.equal((await rawRequest(url, { headers: { Range: 'bytes=0-0' } })).status, 206);
    const up = await beginUpload(h, patternBytes(1, 0, 10), 10);
    assert.ok(up.urls[0].includes('backblazeb2.com'));
    assert.equal((await putChunk(up.urls[0], up.chunk(0))).status, 200);
  } finally {
    await h.control('POST', '/config', { b2Style: false });
  }
});

test('throttleBytesPerSec paces a download', async () => {
  await fault({ route: 'storage-get', action: { throttleBytesPerSec: 400000 } });
  const started = Date.now();
  const res = await rawRequest(await link());
  assert.equal(res.body.length, SIZE);
  assert.ok(Date.now() - started >= 400, 'half a second of bytes at the set rate');
});

test('the log records route, status, fault and outcome, and never the token', async () => {
  const id = await fault({ route: 'downloads', action: { status: 503 } });
  await h.api('GET', '/videos/f1/downloads');
  await h.api('GET', '/videos/f1/downloads', undefined, { token: 'wrong' });
  await h.api('POST', '/videos/chunked-upload/initiate', {
    projectId: 'p',
    filename: 'a',
    fileSize: 0,
    chunkSize: 5,
    totalChunks: 0,
  });
  const { entries } = (await h.control('GET', '/log')).json;
  assert.deepEqual(
    entries.map((e) => [e.route, e.status, e.fault?.id ?? null, e.auth ?? null, e.outcome]),
    [
      ['downloads', 503, id, null, 'finished'],
      ['downloads', 401, null, 'bad', 'finished'],
      ['initiate', 200, null, 'ok', 'finished'],
    ],
  );
  assert.equal(entries[2].body.filename, 'a');
  assert.ok(!JSON.stringify(entries).includes(TOKEN));
  const later = (await h.control('GET', `/log?since=${entries[1].seq}`)).json.entries;
  assert.equal(later.length, 1);
});

test('afterRoute lets the route do its work and replaces only its answer; completed uploads can be forgotten', async () => {
  const bytes = patternBytes(3, 0, 20);
  const up = await beginUpload(h, bytes, 10);
  for (const i of [0, 1]) {
    const { etag } = await putChunk(up.urls[i], up.chunk(i));
    await h.api('POST', '/videos/chunked-upload/chunk-complete', { uploadId: up.uploadId, chunkIndex: i, etag });
  }
  await fault({ route: 'complete', action: { status: 200, body: { success: false }, afterRoute: true } });
  const complete = () => h.api('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId });
  const refused = await complete();
  assert.deepEqual([refused.status, refused.json], [200, { success: false }]);
  assert.equal((await h.control('GET', `/uploads/${up.uploadId}`)).json.status, 'completed');
  await h.control('POST', '/config', { forgetCompletedUploads: true });
  try {
    const forgotten = await complete();
    assert.deepEqual([forgotten.status, forgotten.json.error], [404, 'Upload not found']);
    const chunks = await h.api('GET', `/videos/chunked-upload/${up.uploadId}/completed-chunks`);
    assert.equal(chunks.status, 404);
  } finally {
    await h.control('POST', '/config', { forgetCompletedUploads: false });
  }
  assert.equal((await complete()).status, 200);
});

test('faults that cannot be used are refused', async () => {
  const cases = [
    { route: 'downloads' },
    { route: 'downloads', action: {} },
    { action: { status: 500 } },
    { route: 'downloads', action: { status: 99 } },
    { route: 'downloads', action: { explode: true } },
    { route: 'downloads', times: 0, action: { status: 500 } },
    { route: 'downloads', chunkIndex: -1, action: { status: 500 } },
    { route: 'complete', action: { afterRoute: true } },
    { route: 'complete', action: { status: 500, afterRoute: 1 } },
  ];
  for (const spec of cases) assert.equal((await h.control('POST', '/faults', spec)).status, 400, JSON.stringify(spec));
  assert.deepEqual((await h.control('GET', '/faults')).json.faults, []);
});
