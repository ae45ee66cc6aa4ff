// The platform against the real headless host: chunk PUTs, their ETags and
// error texts, a cut download resumed with a range, the 416 end and the
// verification's size question.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { patternBytes } from '../lib/pattern.mjs';
import { beginUpload, startPlatform } from '../support/harness.mjs';

const HOST = process.env.PELLUX_HOST ?? fileURLToPath(new URL('../../../build/bin/pellux-host', import.meta.url));
const available = existsSync(HOST);

let h;
let host;
let dir;
let invoke;
before(async () => {
  if (!available) return;
  h = await startPlatform();
  dir = mkdtempSync(join(tmpdir(), 'platform-host-'));
  host = spawn(HOST, [], { env: { ...process.env, XDG_DATA_HOME: dir }, stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = new Map();
  let nextId = 0;
  createInterface({ input: host.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.event) return;
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  });
  invoke = (cmd, args) =>
    new Promise((resolve) => {
      nextId += 1;
      waiting.set(nextId, resolve);
      host.stdin.write(`${JSON.stringify({ id: nextId, cmd, args })}\n`);
    });
});
after(async () => {
  if (!available) return;
  host.stdin.end();
  await new Promise((resolve) => host.once('exit', resolve));
  await h.stop();
  rmSync(dir, { recursive: true, force: true });
});

test(
  'chunks sent by the native host assemble byte for byte and download back through a cut',
  { skip: !available && `no ${HOST}` },
  async () => {
    const chunkSize = 1024 * 1024;
    const bytes = patternBytes(21, 0, 3 * chunkSize + 17);
    const file = join(dir, 'upload.mp4');
    writeFileSync(file, bytes);
    await h.control('POST', '/config', { b2Style: true });
    const up = await beginUpload(h, bytes, chunkSize);
    await h.control('POST', '/config', { b2Style: false });
    const opened = await invoke('open_upload_file', { filePath: file });
    const handleId = opened.ok.handleId;
    await h.control('POST', '/faults', {
      faults: [
        { route: 'storage-put', chunkIndex: 1, action: { expireLink: true } },
        { route: 'storage-put', chunkIndex: 2, action: { busy503: true } },
      ],
    });
    const send = (i) =>
      invoke('upload_chunk_from_handle', {
        handleId,
        offset: i * chunkSize,
        length: up.chunk(i).length,
        uploadUrl: up.urls[i],
        contentType: 'video/mp4',
        transferId: 't1',
      });
    const failures = [];
    for (let i = 0; i < up.totalChunks; i += 1) {
      let answer = await send(i);
      if (answer.error) {
        failures.push(answer.error);
        answer = await send(i);
      }
      assert.ok(answer.ok?.etag, JSON.stringify(answer));
      const done = await h.api('POST', '/videos/chunked-upload/chunk-complete', {
        uploadId: up.uploadId,
        chunkIndex: i,
        etag: answer.ok.etag,
      });
      assert.equal(done.status, 200, done.text);
    }
    await invoke('close_upload_file', { handleId });
    assert.equal(failures.length, 2);
    assert.match(failures[0], /^S3 upload returned HTTP 403 Forbidden .*Request has expired/s);
    assert.match(failures[1], /^S3 upload returned HTTP 503 Service Unavailable .*SlowDown/s);
    const complete = await h.api('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId });
    assert.equal(complete.status, 200);
    const object = Buffer.from(await (await fetch(`${h.base}/__control/uploads/${up.uploadId}/object`)).arrayBuffer());
    assert.ok(object.equals(bytes));

    const { videoId } = complete.json.data;
    const link = (await h.api('GET', `/videos/${videoId}/downloads`)).json.data.downloads[0].downloadUrl;
    await h.control('POST', '/faults', { route: 'storage-get', action: { cutAfterBytes: 1500000 } });
    const target = join(dir, 'download.mp4');
    const args = { url: link, localPath: target, videoId };
    const cut = await invoke('download_file_resumable', args);
    assert.ok(typeof cut.error === 'string', JSON.stringify(cut));
    const resumed = await invoke('download_file_resumable', args);
    assert.deepEqual(resumed.ok, { expectedSize: bytes.length, finalSize: bytes.length, status: 'completed' });
    assert.ok(readFileSync(target).equals(bytes));
    assert.deepEqual((await invoke('download_file_resumable', args)).ok, { status: 'completed' });
    const verified = await invoke('verify_download_file', { localPath: target, streamUrl: link });
    assert.deepEqual(verified.ok, {
      actualSize: bytes.length,
      expectedSize: bytes.length,
      message: 'File verified complete',
      status: 'complete',
    });
    const ranges = (await h.control('GET', '/log')).json.entries
      .filter((e) => e.route === 'storage-get')
      .map((e) => [e.status, e.range ?? null]);
    assert.deepEqual(ranges, [
      [200, null],
      [206, 'bytes=1500000-'],
      [416, `bytes=${bytes.length}-`],
      [206, 'bytes=0-0'],
    ]);
  },
);
