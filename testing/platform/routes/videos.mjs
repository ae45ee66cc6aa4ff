// Video listings and edits: the list of a project or one of its folders,
// the paged list, the project's totals, rename and delete.
import { fail, isText, jsonBody, ok } from '../lib/api.mjs';
import { lookUp, nameOf } from './library.mjs';

const MAX_LIST = 1000;
const MAX_PAGE = 100;
const DEFAULT_PAGE = 50;

// A whole number from 1 to max, the default when absent, or null when bad.
function limitOf(ex, fallback, max) {
  const text = ex.query.get('limit');
  if (text === null) return fallback;
  const value = /^\d{1,7}$/.test(text) ? Number(text) : 0;
  return value >= 1 ? Math.min(value, max) : null;
}

// The project named by ?projectId=, or null after answering why not.
async function queryProject(ex, platform) {
  const projectId = ex.query.get('projectId');
  if (!isText(projectId)) {
    await fail(ex, 400, 'Invalid input: projectId is required');
    return null;
  }
  return lookUp(ex, platform.library.projects, projectId, 'Project');
}

const views = (platform, videos) => videos.map((v) => platform.library.videoView(v, platform.baseUrl));

// Newest first. Without folderId: every video of the project.
async function list(ex, _params, platform) {
  const project = await queryProject(ex, platform);
  if (!project) return;
  const folderId = ex.query.get('folderId');
  if (folderId !== null && platform.library.folders.get(folderId)?.projectId !== project.id) {
    return fail(ex, 404, 'Folder not found');
  }
  const limit = limitOf(ex, MAX_LIST, MAX_LIST);
  if (limit === null) return fail(ex, 400, `Invalid input: limit must be a whole number from 1 to ${MAX_LIST}`);
  const videos = platform.library.videosOf(project.id, folderId ?? undefined).slice(0, limit);
  return ok(ex, views(platform, videos));
}

// The cursor names the last video of a page by its place in the order
// (creation time, id), so pages stay whole when videos come or go between
// requests.
const encodeCursor = (video) => Buffer.from(JSON.stringify([video.createdAt, video.id])).toString('base64url');

function decodeCursor(text) {
  try {
    const value = JSON.parse(Buffer.from(text, 'base64url').toString('utf8'));
    if (Array.isArray(value) && value.length === 2 && value.every((v) => typeof v === 'string')) return value;
  } catch {
    // Falls through to the refusal.
  }
  return null;
}

async function infinite(ex, _params, platform) {
  const project = await queryProject(ex, platform);
  if (!project) return;
  const limit = limitOf(ex, DEFAULT_PAGE, MAX_PAGE);
  if (limit === null) return fail(ex, 400, `Invalid input: limit must be a whole number from 1 to ${MAX_PAGE}`);
  let videos = platform.library.videosOf(project.id);
  const cursorText = ex.query.get('cursor');
  if (cursorText !== null && cursorText !== '') {
    const cursor = decodeCursor(cursorText);
    if (!cursor) return fail(ex, 400, 'Invalid input: cursor');
    const [createdAt, id] = cursor;
    videos = videos.filter((v) => v.createdAt < createdAt || (v.createdAt === createdAt && v.id < id));
  }
  const page = videos.slice(0, limit);
  const hasMore = videos.length > limit;
  return ex.json(200, {
    success: true,
    data: views(platform, page),
    nextCursor: hasMore ? encodeCursor(page[page.length - 1]) : null,
    hasMore,
  });
}

async function stats(ex, _params, platform) {
  const project = await queryProject(ex, platform);
  if (!project) return;
  const videos = platform.library.videosOf(project.id);
  return ok(ex, { count: videos.length, totalSize: videos.reduce((sum, v) => sum + (v.size ?? 0), 0) });
}

async function rename(ex, { videoId }, platform) {
  const body = await jsonBody(ex);
  if (!body) return;
  const filename = await nameOf(ex, body, 'filename');
  if (filename === null) return;
  const video = await lookUp(ex, platform.store.videos, videoId, 'Video');
  if (!video) return;
  video.filename = filename;
  video.updatedAt = platform.library.iso();
  return ok(ex, platform.library.videoView(video, platform.baseUrl));
}

async function remove(ex, { videoId }, platform) {
  const video = await lookUp(ex, platform.store.videos, videoId, 'Video');
  if (!video) return;
  await platform.library.removeVideo(video);
  return ok(ex, { id: videoId, deleted: true });
}

export function register(router) {
  const auth = { auth: true };
  router
    .add('GET', '/api/videos', 'videos', list, auth)
    .add('GET', '/api/videos/infinite', 'videos-page', infinite, auth)
    .add('GET', '/api/videos/stats', 'video-stats', stats, auth)
    .add('PATCH', '/api/videos/:videoId', 'video-rename', rename, auth)
    .add('DELETE', '/api/videos/:videoId', 'video-delete', remove, auth);
}
