// The storage service: presigned chunk PUTs and ranged reads of stored
// videos, answering the way S3-compatible storage does (quoted ETags, XML
// error documents).
import { createHash } from 'node:crypto';
import { createWriteStream } from 'node:fs';
import { rm } from 'node:fs/promises';
import { once } from 'node:events';
import { BUCKET } from '../lib/links.mjs';
import { sleep } from '../lib/exchange.mjs';

const NO_SUCH_UPLOAD =
  'The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.';

const CONTENT_TYPES = {
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  mkv: 'video/x-matroska',
};

// Answers true when the link may be used; otherwise has answered 403.
async function linkAllowed(ex, platform) {
  const verdict = ex.fault?.expireLink ? 'expired' : platform.signer.verify(ex.method, ex.path, ex.query);
  if (verdict === 'ok') return true;
  if (verdict === 'expired') await ex.xml(403, 'AccessDenied', 'Request has expired');
  else {
    await ex.xml(
      403,
      'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided.',
    );
  }
  return false;
}

// Receives the request body into a file, hashing it on the way. Answers
// {size, md5} or null when the connection ended early (or a fault cut it).
async function receiveBody(ex, path) {
  const { cutAfterBytes, stall, throttleBytesPerSec } = ex.fault ?? {};
  const out = createWriteStream(path);
  const md5 = createHash('md5');
  let size = 0;
  const startedAt = Date.now();
  let complete = false;
  try {
    for await (const piece of ex.req) {
      let data = piece;
      if (cutAfterBytes !== undefined && size + data.length > cutAfterBytes)
        data = data.subarray(0, cutAfterBytes - size);
      md5.update(data);
      size += data.length;
      ex.entry.requestBytes = size;
      if (!out.write(data)) await once(out, 'drain');
      if (cutAfterBytes !== undefined && size >= cutAfterBytes && data.length < piece.length) {
        if (stall) {
          ex.req.pause();
          await new Promise((resolve) => out.end(resolve));
          await ex.hang();
          return null;
        }
        ex.entry.outcome = 'cut';
        ex.req.socket.destroy();
        break;
      }
      if (throttleBytesPerSec) {
        const due = startedAt + (size / throttleBytesPerSec) * 1000;
        if (due > Date.now()) await sleep(due - Date.now());
      }
    }
    complete = ex.req.complete && ex.entry.outcome !== 'cut';
  } catch {
    complete = false;
  }
  await new Promise((resolve) => out.end(resolve));
  if (!complete) return null;
  return { size, md5: md5.digest('hex') };
}

async function putChunk(ex, { bucket, uploadId, chunkIndex }, platform) {
  if (bucket !== BUCKET) return ex.xml(404, 'NoSuchBucket', 'The specified bucket does not exist');
  if (!(await linkAllowed(ex, platform))) return;
  const upload = platform.store.uploads.get(uploadId);
  if (!upload || upload.status !== 'uploading') return ex.xml(404, 'NoSuchUpload', NO_SUCH_UPLOAD);
  const index = /^\d{1,9}$/.test(chunkIndex) ? Number(chunkIndex) : -1;
  if (index < 0 || index >= upload.totalChunks) {
    return ex.xml(400, 'InvalidArgument', `Chunk index must be an integer from 0 to ${upload.totalChunks - 1}`);
  }
  const expected = platform.store.chunkLength(upload, index);
  const declared = ex.header('content-length');
  if (declared !== undefined && Number(declared) !== expected) {
    return ex.xml(400, 'InvalidRequest', `Chunk ${index} must be ${expected} bytes, got ${declared}`);
  }
  const temp = platform.store.tempPath();
  const received = await receiveBody(ex, temp);
  if (!received) return rm(temp, { force: true });
  if (received.size !== expected) {
    await rm(temp, { force: true });
    return ex.xml(400, 'IncompleteBody', `Chunk ${index} must be ${expected} bytes, got ${received.size}`);
  }
  // The upload may have been aborted, completed or dropped by a data reset
  // while the body arrived.
  const live = () => upload.status === 'uploading' && platform.store.uploads.get(upload.id) === upload;
  if (!live()) {
    await rm(temp, { force: true });
    return ex.xml(404, 'NoSuchUpload', NO_SUCH_UPLOAD);
  }
  try {
    await platform.store.storeChunk(upload, index, temp, received.md5, received.size);
  } catch (error) {
    await rm(temp, { force: true });
    // An abort or reset that removed the upload's chunks while this one was moved in.
    if (!live()) return ex.xml(404, 'NoSuchUpload', NO_SUCH_UPLOAD);
    throw error;
  }
  return ex.sendBuffer(200, { ETag: `"${received.md5}"` }, Buffer.alloc(0));
}

// The byte range asked for: null to send the whole object, 'unsatisfiable',
// or {start, end} (inclusive). Forms other than one byte range are ignored,
// as HTTP allows.
export function parseRange(header, size) {
  if (typeof header !== 'string') return null;
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  if (match[1] === '') {
    const suffix = Number(match[2]);
    if (suffix === 0 || size === 0) return 'unsatisfiable';
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(match[1]);
  if (match[2] !== '' && Number(match[2]) < start) return null;
  if (start >= size) return 'unsatisfiable';
  const end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  return { start, end };
}

async function getObject(ex, { bucket, videoId }, platform) {
  if (bucket !== BUCKET) return ex.xml(404, 'NoSuchBucket', 'The specified bucket does not exist');
  if (!(await linkAllowed(ex, platform))) return;
  const video = platform.store.videos.get(videoId);
  if (!video || !platform.store.hasBytes(video)) return ex.xml(404, 'NoSuchKey', 'The specified key does not exist.');
  const head = ex.method === 'HEAD';
  const ext = video.filename.split('.').pop().toLowerCase();
  const headers = {
    'Content-Type': CONTENT_TYPES[ext] ?? 'application/octet-stream',
    'Accept-Ranges': 'bytes',
    ETag: platform.store.etagOf(video),
    'Last-Modified': new Date(video.createdAt).toUTCString(),
  };
  const range = parseRange(ex.header('range'), video.size);
  if (range === 'unsatisfiable') {
    return ex.xml(416, 'InvalidRange', 'The requested range is not satisfiable', {
      'Content-Range': `bytes */${video.size}`,
    });
  }
  const open = () => platform.store.openReader(video);
  if (range === null) return ex.sendRange(200, headers, open, 0, video.size - 1, { head });
  headers['Content-Range'] = `bytes ${range.start}-${range.end}/${video.size}`;
  return ex.sendRange(206, headers, open, range.start, range.end, { head });
}

export function register(router) {
  router
    .add('PUT', '/storage/:bucket/uploads/:uploadId/:chunkIndex', 'storage-put', putChunk, { area: 'storage' })
    .add('HEAD', '/storage/:bucket/videos/:videoId/source', 'storage-head', getObject, { area: 'storage' })
    .add('GET', '/storage/:bucket/videos/:videoId/source', 'storage-get', getObject, { area: 'storage' });
}
