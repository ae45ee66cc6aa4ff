// The chunked-upload calls under /api/videos/chunked-upload/.
import { fail, isCount, isText, jsonBody, ok } from '../lib/api.mjs';
import { chunkPath, presign } from '../lib/links.mjs';

const MAX_CHUNK_SIZE = 5 * 1024 * 1024 * 1024;
const MAX_CHUNKS = 100000;
const MAX_URLS_PER_CALL = 100;

// The upload named by a body or path, or null after answering why not.
async function liveUpload(ex, platform, uploadId, { allowCompleted = false } = {}) {
  if (!isText(uploadId)) {
    await fail(ex, 400, 'Invalid input: uploadId is required');
    return null;
  }
  const upload = platform.store.uploads.get(uploadId);
  // As a platform that passes an S3-style storage's NoSuchUpload through: the
  // storage forgets a multipart upload once it is completed.
  if (!upload || (upload.status === 'completed' && platform.config.forgetCompletedUploads)) {
    await fail(ex, 404, 'Upload not found');
    return null;
  }
  if (upload.status === 'aborted') {
    await fail(ex, 410, 'Upload has been aborted');
    return null;
  }
  if (upload.status === 'completed' && !allowCompleted) {
    await fail(ex, 409, 'Upload already completed');
    return null;
  }
  return upload;
}

function initiateProblem(body) {
  if (!isText(body.projectId)) return 'projectId is required';
  if (!isText(body.filename)) return 'filename is required';
  if (body.contentType !== undefined && typeof body.contentType !== 'string') return 'contentType must be a text';
  if (body.folderId !== undefined && body.folderId !== null && !isText(body.folderId)) return 'folderId must be a text';
  if (!isCount(body.fileSize)) return 'fileSize must be a non-negative integer';
  if (!isCount(body.chunkSize) || body.chunkSize === 0 || body.chunkSize > MAX_CHUNK_SIZE) {
    return 'chunkSize must be a positive integer';
  }
  const expected = Math.ceil(body.fileSize / body.chunkSize);
  if (body.totalChunks !== expected) return `totalChunks must be ${expected} for this fileSize and chunkSize`;
  if (expected > MAX_CHUNKS) return `at most ${MAX_CHUNKS} chunks`;
  return null;
}

async function initiate(ex, _params, platform) {
  const body = await jsonBody(ex);
  if (!body) return;
  const problem = initiateProblem(body);
  if (problem) return fail(ex, 400, `Invalid input: ${problem}`);
  // Uploads into a project the library knows must name one of its folders;
  // other project ids are taken as they are, for transfer tests that need no
  // library.
  const folderId = body.folderId ?? null;
  if (
    platform.library.projects.has(body.projectId) &&
    folderId !== null &&
    platform.library.folders.get(folderId)?.projectId !== body.projectId
  ) {
    return fail(ex, 400, 'Invalid input: folderId is not a folder of this project');
  }
  const upload = platform.store.addUpload({
    projectId: body.projectId,
    folderId,
    filename: body.filename,
    contentType: body.contentType || 'application/octet-stream',
    fileSize: body.fileSize,
    chunkSize: body.chunkSize,
    totalChunks: body.totalChunks,
  });
  return ok(ex, { uploadId: upload.id, chunkSize: upload.chunkSize, totalChunks: upload.totalChunks });
}

async function batchChunkUrls(ex, _params, platform) {
  const body = await jsonBody(ex);
  if (!body) return;
  const upload = await liveUpload(ex, platform, body.uploadId);
  if (!upload) return;
  const indexes = body.chunkIndexes;
  if (!Array.isArray(indexes) || indexes.length > MAX_URLS_PER_CALL) {
    return fail(ex, 400, `Invalid input: chunkIndexes must be an array of at most ${MAX_URLS_PER_CALL} indexes`);
  }
  const bad = indexes.find((i) => !isCount(i) || i >= upload.totalChunks);
  if (bad !== undefined) return fail(ex, 400, `Invalid input: chunk index ${JSON.stringify(bad)} is out of range`);
  const expired = ex.fault?.expireLink === true;
  const urls = indexes.map((chunkIndex) => ({
    chunkIndex,
    uploadUrl: presign(platform, 'PUT', chunkPath(upload.id, chunkIndex), { expired }),
  }));
  return ok(ex, { uploadId: upload.id, urls });
}

async function chunkComplete(ex, _params, platform) {
  const body = await jsonBody(ex);
  if (!body) return;
  const upload = await liveUpload(ex, platform, body.uploadId);
  if (!upload) return;
  const index = body.chunkIndex;
  if (!isCount(index) || index >= upload.totalChunks) {
    return fail(ex, 400, 'Invalid input: chunkIndex is out of range');
  }
  if (!isText(body.etag)) return fail(ex, 400, 'Invalid input: etag is required');
  const stored = upload.stored.get(index);
  if (!stored) return fail(ex, 400, `Invalid input: chunk ${index} has not been stored`);
  // The storage answers quoted ETags; clients may report them with or without quotes.
  if (body.etag.replace(/^"+|"+$/g, '') !== stored.etag) {
    return fail(ex, 400, `Invalid input: etag does not match stored chunk ${index}`);
  }
  upload.confirmed.set(index, stored.etag);
  return ok(ex, { uploadId: upload.id, chunkIndex: index, completedChunks: upload.confirmed.size });
}

async function completedChunks(ex, { uploadId }, platform) {
  const upload = await liveUpload(ex, platform, uploadId, { allowCompleted: true });
  if (!upload) return;
  const indexes = [...upload.confirmed.keys()].sort((a, b) => a - b);
  return ok(ex, { uploadId: upload.id, completedChunkIndexes: indexes, totalChunks: upload.totalChunks });
}

async function complete(ex, _params, platform) {
  const body = await jsonBody(ex);
  if (!body) return;
  const upload = await liveUpload(ex, platform, body.uploadId, { allowCompleted: true });
  if (!upload) return;
  // A repeated completion (the first answer lost on the way) succeeds again.
  if (upload.status === 'completed')
    return ok(ex, { uploadId: upload.id, videoId: upload.videoId, status: 'processing' });
  if (upload.completing) return fail(ex, 409, 'Upload completion already in progress');
  const missing = [];
  for (let i = 0; i < upload.totalChunks && missing.length < 20; i += 1) {
    if (!upload.confirmed.has(i)) missing.push(i);
  }
  if (missing.length > 0) return fail(ex, 400, `Invalid input: chunks not completed: ${missing.join(', ')}`);
  upload.completing = true;
  try {
    const { path, sha256 } = await platform.store.assemble(upload);
    const { library } = platform;
    // A folder deleted while its upload ran leaves the video at the project's top.
    const folderGone = library.projects.has(upload.projectId) && !library.folders.has(upload.folderId);
    const video = platform.store.addVideo({
      filename: upload.filename,
      projectId: upload.projectId,
      folderId: folderGone ? null : upload.folderId,
      size: upload.fileSize,
      sha256,
      path,
      createdAt: library.iso(),
    });
    const { processingMs } = platform.config;
    library.startProcessing(video, processingMs === null ? null : library.now() + processingMs);
    library.touch(library.projects.get(upload.projectId));
    Object.assign(upload, { status: 'completed', assembledPath: path, sha256, videoId: video.id });
    return ok(ex, { uploadId: upload.id, videoId: video.id, status: 'processing' });
  } finally {
    upload.completing = false;
  }
}

async function abort(ex, _params, platform) {
  const body = await jsonBody(ex);
  if (!body) return;
  const upload = await liveUpload(ex, platform, body.uploadId);
  if (!upload) return;
  if (upload.completing) return fail(ex, 409, 'Upload completion already in progress');
  upload.status = 'aborted';
  upload.confirmed.clear();
  await platform.store.discardChunks(upload);
  return ok(ex, { uploadId: upload.id, status: 'aborted' });
}

export function register(router) {
  const base = '/api/videos/chunked-upload';
  router
    .add('POST', `${base}/initiate`, 'initiate', initiate, { auth: true })
    .add('POST', `${base}/batch-chunk-urls`, 'batch-chunk-urls', batchChunkUrls, { auth: true })
    .add('POST', `${base}/chunk-complete`, 'chunk-complete', chunkComplete, { auth: true })
    .add('GET', `${base}/:uploadId/completed-chunks`, 'completed-chunks', completedChunks, { auth: true })
    .add('POST', `${base}/complete`, 'complete', complete, { auth: true })
    .add('POST', `${base}/abort`, 'abort', abort, { auth: true });
}
