import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { after, before, test } from 'node:test';
import { request } from 'node:http';
import { beginUpload, rawRequest, startPlatform, TOKEN } from '../support/harness.mjs';

let h;
before(async () => {
  h = await startPlatform();
});
after(() => h.stop());

function rawBytes(port, text) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1', () => socket.end(text));
    let got = '';
    socket.on('data', (d) => (got += d));
    socket.on('close', () => resolve(got));
    socket.on('error', () => resolve(got));
  });
}

test('malformed requests get error answers and the server keeps serving', async () => {
  const port = h.platform.port;
  const answers = await Promise.all([
    rawBytes(port, 'NONSENSE\r\n\r\n'),
    rawBytes(port, 'GET /api/videos/%E0%A4%A/downloads HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n'),
    rawBytes(
      port,
      `POST /api/videos/chunked-upload/initiate HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${TOKEN}\r\nContent-Length: 100\r\n\r\n{"a":`,
    ),
    rawBytes(port, 'GET //evil.example/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n'),
  ]);
  assert.match(answers[0], /^HTTP\/1\.1 400/);
  assert.match(answers[1], /^HTTP\/1\.1 404/);
  assert.match(answers[3], /^HTTP\/1\.1 404/);
  const odd = [
    ['POST', '/api/videos/chunked-upload/batch-chunk-urls', { uploadId: 7, chunkIndexes: 'all' }],
    ['POST', '/api/videos/chunked-upload/chunk-complete', { uploadId: null }],
    ['POST', '/api/videos/chunked-upload/complete', 'null'],
    ['POST', '/api/videos/chunked-upload/abort', '"text"'],
    ['POST', '/__control/videos', { size: -1 }],
    ['POST', '/__control/videos', { id: '../../etc', size: 1 }],
    ['POST', '/__control/faults', '[1]'],
    ['POST', '/__control/config', { linkTtlMs: 'soon' }],
  ];
  for (const [method, path, body] of odd) {
    const res = await h.call(method, path, { body });
    assert.ok(res.status >= 400 && res.status < 500, `${path} ${res.status}`);
    assert.ok(res.json && typeof res.json.error === 'string', path);
  }
  const storage = await rawRequest(`${h.base}/storage/pellux-media/uploads/upl_x/0`, { method: 'PUT', body: 'x' });
  assert.equal(storage.status, 403);
  assert.equal((await h.control('GET', '/health')).status, 200);
});

test('a chunk PUT still arriving when a data reset drops its upload is answered NoSuchUpload', async () => {
  const size = 1024 * 1024;
  const { urls } = await beginUpload(h, Buffer.alloc(size, 7), size);
  let finish;
  const answer = new Promise((resolve) => {
    const req = request(
      urls[0],
      { method: 'PUT', headers: { 'Content-Length': String(size) }, agent: false },
      (res) => {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => resolve({ status: res.statusCode, text }));
      },
    );
    req.on('error', (error) => resolve({ error }));
    req.write(Buffer.alloc(size / 2, 7));
    finish = () => req.end(Buffer.alloc(size / 2, 7));
  });
  for (let i = 0; i < 200; i += 1) {
    const entries = (await h.control('GET', '/log')).json.entries;
    if (entries.some((e) => e.route === 'storage-put' && e.requestBytes > 0)) break;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.equal((await h.control('POST', '/reset', { data: true })).status, 200);
  finish();
  const { status, text, error } = await answer;
  assert.equal(error, undefined);
  assert.equal(status, 404);
  assert.match(text, /<Code>NoSuchUpload<\/Code>/);
});
