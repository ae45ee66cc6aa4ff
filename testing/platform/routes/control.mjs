// The test-control API under /__control/: faults, the request log, seed data
// and a look at what the platform holds. Tests only; never faulted.
import { isCount, isText } from '../lib/api.mjs';
import { fileReader } from '../lib/readers.mjs';

const VIDEO_ID = /^[A-Za-z0-9_-]{1,64}$/;
const MAX_SEED_SIZE = 8 * 1024 * 1024 * 1024;

async function body(ex) {
  const { value, error, status, gone } = await ex.readJson();
  if (gone) return null;
  if (error) {
    await ex.json(status, { error });
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    await ex.json(400, { error: 'the body must be a JSON object' });
    return null;
  }
  return value;
}

function uploadView(upload) {
  return {
    uploadId: upload.id,
    status: upload.status,
    projectId: upload.projectId,
    folderId: upload.folderId,
    filename: upload.filename,
    contentType: upload.contentType,
    fileSize: upload.fileSize,
    chunkSize: upload.chunkSize,
    totalChunks: upload.totalChunks,
    storedChunkIndexes: [...upload.stored.keys()].sort((a, b) => a - b),
    completedChunkIndexes: [...upload.confirmed.keys()].sort((a, b) => a - b),
    videoId: upload.videoId,
    assembledPath: upload.assembledPath,
    sha256: upload.sha256,
  };
}

async function videoView(video, platform) {
  const { id, filename, projectId, folderId, status, size, path, patternSeed, createdAt } = video;
  const sha256 = await platform.store.videoSha256(video);
  return { id, filename, projectId, folderId, status, size, sha256, path, patternSeed, createdAt };
}

const STATUS = /^[A-Za-z_]{1,32}$/;

async function setVideoStatus(ex, { videoId }, platform) {
  const spec = await body(ex);
  if (!spec) return;
  const video = platform.store.videos.get(videoId);
  if (!video) return ex.json(404, { error: 'no such video' });
  if (typeof spec.status !== 'string' || !STATUS.test(spec.status))
    return ex.json(400, { error: 'status must be a word' });
  if (spec.errorMessage !== undefined && typeof spec.errorMessage !== 'string')
    return ex.json(400, { error: 'errorMessage must be a text' });
  platform.library.setStatus(video, spec.status, spec.errorMessage ?? null);
  return ex.json(200, await videoView(video, platform));
}

async function decideDevice(ex, _params, platform) {
  const spec = await body(ex);
  if (!spec) return;
  if (spec.decision !== 'approve' && spec.decision !== 'deny')
    return ex.json(400, { error: 'decision must be "approve" or "deny"' });
  const grant = platform.grants.decide(spec.userCode, spec.decision === 'approve');
  if (!grant) return ex.json(409, { error: 'no pending code with this userCode' });
  return ex.json(200, { userCode: grant.userCode, state: grant.state });
}

async function seedVideo(ex, _params, platform) {
  const spec = await body(ex);
  if (!spec) return;
  if (spec.id !== undefined && !(typeof spec.id === 'string' && VIDEO_ID.test(spec.id))) {
    return ex.json(400, { error: 'id must be 1 to 64 letters, digits, "_" or "-"' });
  }
  if (spec.id !== undefined && platform.store.videos.has(spec.id)) return ex.json(409, { error: 'video exists' });
  for (const key of ['filename', 'projectId', 'folderId']) {
    if (spec[key] !== undefined && !isText(spec[key])) return ex.json(400, { error: `${key} must be a text` });
  }
  let bytes = null;
  if (spec.base64 !== undefined) {
    if (typeof spec.base64 !== 'string') return ex.json(400, { error: 'base64 must be a text' });
    bytes = Buffer.from(spec.base64, 'base64');
  } else if (!isCount(spec.size) || spec.size > MAX_SEED_SIZE) {
    return ex.json(400, { error: 'give base64, or size (bytes) with an optional seed' });
  }
  if (spec.seed !== undefined && !isCount(spec.seed))
    return ex.json(400, { error: 'seed must be a non-negative integer' });
  const object = await platform.store.writeObject({ bytes, size: spec.size, seed: spec.seed ?? 1 });
  const video = platform.store.addVideo({
    id: spec.id,
    filename: spec.filename,
    projectId: spec.projectId,
    folderId: spec.folderId,
    createdAt: platform.library.iso(),
    ...object,
  });
  return ex.json(200, await videoView(video, platform));
}

async function addFault(ex, _params, platform) {
  const spec = await body(ex);
  if (!spec) return;
  const specs = Array.isArray(spec.faults) ? spec.faults : [spec];
  const added = [];
  for (const one of specs) {
    const { fault, error } = platform.faults.add(one);
    if (error) return ex.json(400, { error, added: added.map((f) => f.id) });
    added.push(fault);
  }
  return ex.json(200, { ids: added.map((f) => f.id) });
}

async function setConfig(ex, _params, platform) {
  const spec = await body(ex);
  if (!spec) return;
  if (spec.b2Style !== undefined && typeof spec.b2Style !== 'boolean')
    return ex.json(400, { error: 'b2Style must be a boolean' });
  if (spec.linkTtlMs !== undefined && !(isCount(spec.linkTtlMs) && spec.linkTtlMs > 0)) {
    return ex.json(400, { error: 'linkTtlMs must be a positive integer' });
  }
  if (spec.processingMs !== undefined && spec.processingMs !== null && !isCount(spec.processingMs)) {
    return ex.json(400, { error: 'processingMs must be a non-negative integer or null' });
  }
  if (spec.forgetCompletedUploads !== undefined && typeof spec.forgetCompletedUploads !== 'boolean')
    return ex.json(400, { error: 'forgetCompletedUploads must be a boolean' });
  if (spec.processingMs !== undefined) platform.config.processingMs = spec.processingMs;
  if (spec.forgetCompletedUploads !== undefined) platform.config.forgetCompletedUploads = spec.forgetCompletedUploads;
  if (spec.b2Style !== undefined) platform.config.b2Style = spec.b2Style;
  if (spec.linkTtlMs !== undefined) platform.config.linkTtlMs = spec.linkTtlMs;
  return ex.json(200, platform.publicConfig());
}

// {token, id?, displayName?, email?, refused?}: a token of its own for an
// account (with `id`), and whether the API refuses it.
async function setAccount(ex, _params, platform) {
  const spec = await body(ex);
  if (!spec) return;
  if (!isText(spec.token) || !/^[\x21-\x7e]+$/.test(spec.token))
    return ex.json(400, { error: 'token must be printable ASCII' });
  if (spec.id !== undefined && !isText(spec.id)) return ex.json(400, { error: 'id must be a text' });
  if (spec.refused !== undefined && typeof spec.refused !== 'boolean')
    return ex.json(400, { error: 'refused must be a boolean' });
  if (spec.id !== undefined) {
    platform.addAccount({ token: spec.token, id: spec.id, displayName: spec.displayName, email: spec.email });
  }
  if (spec.refused !== undefined) platform.refuseToken(spec.token, spec.refused);
  return ex.json(200, { ok: true });
}

async function reset(ex, _params, platform) {
  const spec = await body(ex);
  if (!spec) return;
  if (spec.seed !== undefined && !(isCount(spec.seed) && spec.data === true)) {
    return ex.json(400, { error: 'seed is a non-negative integer and goes with data: true' });
  }
  platform.faults.clear();
  platform.log.clear();
  platform.releaseHeld();
  if (spec.data === true) await platform.resetData(spec.seed ?? null);
  return ex.json(200, { ok: true });
}

const sendBytes = (ex, openReader, size) =>
  ex.sendRange(200, { 'Content-Type': 'application/octet-stream' }, openReader, 0, size - 1, {
    head: ex.method === 'HEAD',
  });

export function register(router) {
  const c = (method, path, name, handler) =>
    router.add(method, `/__control${path}`, name, handler, { area: 'control' });
  c('GET', '/health', 'control', (ex) => ex.json(200, { ok: true }));
  c('GET', '/config', 'control', (ex, _p, platform) => ex.json(200, platform.publicConfig()));
  c('POST', '/config', 'control', setConfig);
  c('POST', '/reset', 'control', reset);
  c('POST', '/accounts', 'control', setAccount);
  c('GET', '/faults', 'control', (ex, _p, platform) => ex.json(200, { faults: platform.faults.list() }));
  c('POST', '/faults', 'control', addFault);
  c('DELETE', '/faults', 'control', (ex, _p, platform) => {
    platform.faults.clear();
    return ex.json(200, { ok: true });
  });
  c('GET', '/log', 'control', (ex, _p, platform) => {
    const since = Number(ex.query.get('since') ?? 0);
    const entries = platform.log.since(Number.isFinite(since) ? since : 0);
    return ex.json(200, { entries });
  });
  c('POST', '/videos', 'control', seedVideo);
  c('GET', '/videos/:videoId', 'control', async (ex, { videoId }, platform) => {
    const video = platform.store.videos.get(videoId);
    return video ? ex.json(200, await videoView(video, platform)) : ex.json(404, { error: 'no such video' });
  });
  c('GET', '/videos/:videoId/bytes', 'control', (ex, { videoId }, platform) => {
    const video = platform.store.videos.get(videoId);
    if (!video || !platform.store.hasBytes(video)) return ex.json(404, { error: 'no such video or no bytes' });
    return sendBytes(ex, () => platform.store.openReader(video), video.size);
  });
  c('POST', '/videos/:videoId/status', 'control', setVideoStatus);
  c('GET', '/device', 'control', (ex, _p, platform) => ex.json(200, { codes: platform.grants.list() }));
  c('POST', '/device', 'control', decideDevice);
  c('GET', '/uploads', 'control', (ex, _p, platform) =>
    ex.json(200, { uploads: [...platform.store.uploads.values()].map(uploadView) }),
  );
  c('GET', '/uploads/:uploadId', 'control', (ex, { uploadId }, platform) => {
    const upload = platform.store.uploads.get(uploadId);
    return upload ? ex.json(200, uploadView(upload)) : ex.json(404, { error: 'no such upload' });
  });
  c('GET', '/uploads/:uploadId/object', 'control', (ex, { uploadId }, platform) => {
    const upload = platform.store.uploads.get(uploadId);
    if (!upload) return ex.json(404, { error: 'no such upload' });
    if (upload.status !== 'completed') return ex.json(409, { error: `upload is ${upload.status}` });
    return sendBytes(ex, () => fileReader(upload.assembledPath), upload.fileSize);
  });
}
