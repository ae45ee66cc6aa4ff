import { createHash } from 'node:crypto';
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { patternBytes } from '../lib/pattern.mjs';
import { TOKEN, beginUpload, putChunk, startPlatform } from '../support/harness.mjs';

let h;
before(async () => {
  h = await startPlatform();
});
after(() => h.stop());

const md5 = (b) => createHash('md5').update(b).digest('hex');

describe('Bearer token', () => {
  const routes = [
    ['GET', '/videos/v1/downloads'],
    ['POST', '/videos/chunked-upload/initiate'],
    ['POST', '/videos/chunked-upload/batch-chunk-urls'],
    ['POST', '/videos/chunked-upload/chunk-complete'],
    ['GET', '/videos/chunked-upload/upl_x/completed-chunks'],
    ['POST', '/videos/chunked-upload/complete'],
    ['POST', '/videos/chunked-upload/abort'],
  ];
  for (const [method, path] of routes) {
    test(`${method} ${path} refuses a missing or wrong token`, async () => {
      const body = method === 'POST' ? {} : undefined;
      const missing = await h.api(method, path, body, { token: null });
      assert.equal(missing.status, 401);
      assert.deepEqual(missing.json, { success: false, error: 'Unauthorized' });
      assert.equal(missing.headers.get('www-authenticate'), 'Bearer realm="pellux"');
      const wrong = await h.api(method, path, body, { token: 'nope' });
      assert.equal(wrong.status, 401);
      assert.match(wrong.headers.get('www-authenticate'), /error="invalid_token"/);
    });
  }
  test('a second account has a token and a profile of its own, and a refused token answers 401', async () => {
    assert.equal((await h.control('POST', '/accounts', { token: 'tok-b', id: 'usr_b' })).status, 200);
    const b = await h.api('GET', '/user/profile', undefined, { token: 'tok-b' });
    assert.equal(b.status, 200);
    assert.deepEqual(b.json.data, {
      id: 'usr_b',
      displayName: 'usr_b',
      name: 'usr_b',
      email: 'usr_b@example.com',
      avatarUrl: null,
    });
    assert.equal((await h.api('GET', '/user/profile')).json.data.id, 'usr_local');
    await h.control('POST', '/accounts', { token: TOKEN, refused: true });
    const refused = await h.api('GET', '/workspaces');
    assert.equal(refused.status, 401);
    assert.match(refused.headers.get('www-authenticate'), /error="invalid_token"/);
    assert.equal((await h.api('GET', '/workspaces', undefined, { token: 'tok-b' })).status, 200);
    await h.control('POST', '/accounts', { token: TOKEN, refused: false });
    assert.equal((await h.api('GET', '/workspaces')).status, 200);
    assert.equal((await h.control('POST', '/accounts', { token: 'bad token' })).status, 400);
  });
  test('a token that only shares a prefix with the right one is refused', async () => {
    const res = await h.api('GET', '/videos/v1/downloads', undefined, { token: 'pellux-test-token-and-more' });
    assert.equal(res.status, 401);
  });
});

test('download link of a seeded video serves its bytes', async () => {
  const seeded = await h.control('POST', '/videos', { id: 'dl1', size: 300000, seed: 7, filename: 'Clip One.mov' });
  assert.equal(seeded.status, 200);
  const res = await h.api('GET', '/videos/dl1/downloads');
  assert.equal(res.status, 200);
  assert.equal(res.json.success, true);
  const [option] = res.json.data.downloads;
  assert.equal(option.type, 'source');
  assert.equal(option.sizeBytes, 300000);
  assert.equal(option.format, 'mov');
  assert.ok(option.downloadUrl.startsWith(`${h.base}/storage/`));
  const body = Buffer.from(await (await fetch(option.downloadUrl)).arrayBuffer());
  assert.ok(body.equals(patternBytes(7, 0, 300000)));
  const missing = await h.api('GET', '/videos/nothing/downloads');
  assert.equal(missing.status, 404);
  assert.deepEqual(missing.json, { success: false, error: 'Video not found' });
});

test('a chunked upload from initiate to complete assembles the bytes and becomes a video', async () => {
  const bytes = patternBytes(3, 0, 25 * 1024 + 1);
  const up = await beginUpload(h, bytes, 10 * 1024, { folderId: 'f1' });
  assert.equal(up.totalChunks, 3);
  for (let i = up.totalChunks - 1; i >= 0; i -= 1) {
    const put = await putChunk(up.urls[i], up.chunk(i));
    assert.equal(put.status, 200);
    assert.equal(put.etag, `"${md5(up.chunk(i))}"`);
    // Only chunks 2 and 0 are reported: chunk 1 stays stored but unconfirmed.
    if (i === 1) continue;
    const done = await h.api('POST', '/videos/chunked-upload/chunk-complete', {
      uploadId: up.uploadId,
      chunkIndex: i,
      etag: put.etag,
    });
    assert.equal(done.status, 200);
  }
  const held = await h.api('GET', `/videos/chunked-upload/${up.uploadId}/completed-chunks`);
  assert.deepEqual(held.json.data.completedChunkIndexes, [0, 2]);
  const early = await h.api('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId });
  assert.equal(early.status, 400);
  assert.match(early.json.error, /chunks not completed: 1/);

  const etag = md5(up.chunk(1)); // reported without quotes this time
  assert.equal(
    (await h.api('POST', '/videos/chunked-upload/chunk-complete', { uploadId: up.uploadId, chunkIndex: 1, etag }))
      .status,
    200,
  );
  const complete = await h.api('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId });
  assert.equal(complete.status, 200);
  const { videoId } = complete.json.data;
  const again = await h.api('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId });
  assert.deepEqual(again.json, complete.json);

  const object = Buffer.from(await (await fetch(`${h.base}/__control/uploads/${up.uploadId}/object`)).arrayBuffer());
  assert.ok(object.equals(bytes));
  const state = (await h.control('GET', `/uploads/${up.uploadId}`)).json;
  assert.equal(state.status, 'completed');
  assert.equal(state.folderId, 'f1');
  assert.equal(state.sha256, createHash('sha256').update(bytes).digest('hex'));
  const link = (await h.api('GET', `/videos/${videoId}/downloads`)).json.data.downloads[0];
  assert.equal(link.sizeBytes, bytes.length);
  assert.ok(Buffer.from(await (await fetch(link.downloadUrl)).arrayBuffer()).equals(bytes));
});

test('an aborted upload refuses its chunk PUTs and its bookkeeping calls', async () => {
  const bytes = patternBytes(4, 0, 2048);
  const up = await beginUpload(h, bytes, 1024);
  assert.equal((await putChunk(up.urls[0], up.chunk(0))).status, 200);
  const aborted = await h.api('POST', '/videos/chunked-upload/abort', { uploadId: up.uploadId });
  assert.equal(aborted.status, 200);
  const put = await putChunk(up.urls[1], up.chunk(1));
  assert.equal(put.status, 404);
  assert.match(put.text, /<Code>NoSuchUpload<\/Code>/);
  const held = await h.api('GET', `/videos/chunked-upload/${up.uploadId}/completed-chunks`);
  assert.equal(held.status, 410);
  assert.equal(held.json.error, 'Upload has been aborted');
  const unknown = await h.api('POST', '/videos/chunked-upload/abort', { uploadId: 'upl_unknown' });
  assert.equal(unknown.status, 404);
  assert.equal(unknown.json.error, 'Upload not found');
});

describe('refused input', () => {
  const init = {
    projectId: 'p',
    filename: 'a.mp4',
    contentType: 'video/mp4',
    fileSize: 25,
    chunkSize: 10,
    totalChunks: 3,
  };
  const cases = [
    ['wrong totalChunks', { ...init, totalChunks: 2 }, /totalChunks must be 3/],
    ['missing projectId', { ...init, projectId: '' }, /projectId/],
    ['negative fileSize', { ...init, fileSize: -1 }, /fileSize/],
    ['zero chunkSize', { ...init, chunkSize: 0 }, /chunkSize/],
    ['fractional fileSize', { ...init, fileSize: 2.5 }, /fileSize/],
    ['a list instead of an object', [init], /JSON object/],
  ];
  for (const [name, body, pattern] of cases) {
    test(`initiate: ${name}`, async () => {
      const res = await h.api('POST', '/videos/chunked-upload/initiate', body);
      assert.equal(res.status, 400);
      assert.equal(res.json.success, false);
      assert.match(res.json.error, /^Invalid input: /);
      assert.match(res.json.error, pattern);
    });
  }

  test('bad JSON, unknown paths and wrong methods answer JSON errors', async () => {
    const bad = await h.api('POST', '/videos/chunked-upload/initiate', '{"projectId":');
    assert.deepEqual([bad.status, bad.json], [400, { success: false, error: 'Invalid JSON body' }]);
    const unknown = await h.api('GET', '/no/such/route');
    assert.deepEqual([unknown.status, unknown.json], [404, { success: false, error: 'Not found' }]);
    const method = await h.api('DELETE', '/videos/chunked-upload/initiate');
    assert.equal(method.status, 405);
    const big = await h.api('POST', '/videos/chunked-upload/initiate', JSON.stringify({ pad: 'x'.repeat(1100000) }));
    assert.equal(big.status, 413);
  });

  test('chunk URLs, chunk PUTs and chunk-complete check what they are given', async () => {
    const bytes = patternBytes(5, 0, 30);
    const up = await beginUpload(h, bytes, 10);
    const outOfRange = await h.api('POST', '/videos/chunked-upload/batch-chunk-urls', {
      uploadId: up.uploadId,
      chunkIndexes: [3],
    });
    assert.equal(outOfRange.status, 400);
    const tooMany = await h.api('POST', '/videos/chunked-upload/batch-chunk-urls', {
      uploadId: up.uploadId,
      chunkIndexes: [...Array(101).keys()],
    });
    assert.equal(tooMany.status, 400);
    const short = await putChunk(up.urls[0], bytes.subarray(0, 9));
    assert.equal(short.status, 400);
    const notStored = await h.api('POST', '/videos/chunked-upload/chunk-complete', {
      uploadId: up.uploadId,
      chunkIndex: 1,
      etag: '"x"',
    });
    assert.equal(notStored.status, 400);
    const put = await putChunk(up.urls[0], up.chunk(0));
    const wrongTag = await h.api('POST', '/videos/chunked-upload/chunk-complete', {
      uploadId: up.uploadId,
      chunkIndex: 0,
      etag: '"abc"',
    });
    assert.equal(wrongTag.status, 400);
    assert.match(wrongTag.json.error, /etag does not match/);
    const right = await h.api('POST', '/videos/chunked-upload/chunk-complete', {
      uploadId: up.uploadId,
      chunkIndex: 0,
      etag: put.etag,
    });
    assert.equal(right.status, 200);
  });
});
