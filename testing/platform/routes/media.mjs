// Pictures of the library, without a token: image elements cannot send one.
// They are generated from the records, so they change with a rename.
import { fail } from '../lib/api.mjs';
import { coverSvg, spriteSvg, thumbnailSvg } from '../lib/images.mjs';
import { READY } from '../lib/library.mjs';

const IMAGE_HEADERS = {
  'Content-Type': 'image/svg+xml',
  'Cache-Control': 'no-cache',
  'X-Content-Type-Options': 'nosniff',
  // Opened on its own, the document still may not run or load anything.
  'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'",
};

function sendSvg(ex, text) {
  return ex.sendBuffer(200, IMAGE_HEADERS, Buffer.from(text), { head: ex.method === 'HEAD' });
}

function thumbnail(ex, { videoId }, platform) {
  const video = platform.store.videos.get(videoId);
  if (!video?.thumbnail) return fail(ex, 404, 'Image not found');
  return sendSvg(ex, thumbnailSvg(video));
}

function sprite(ex, { videoId }, platform) {
  const video = platform.store.videos.get(videoId);
  if (!video?.sprite || !video.duration || video.status !== READY) return fail(ex, 404, 'Image not found');
  return sendSvg(ex, spriteSvg(video));
}

function cover(ex, { projectId }, platform) {
  const project = platform.library.projects.get(projectId);
  if (!project?.cover) return fail(ex, 404, 'Image not found');
  return sendSvg(ex, coverSvg(project));
}

export function register(router) {
  const area = { area: 'media' };
  router
    .add('GET', '/media/videos/:videoId/thumbnail.svg', 'thumbnail', thumbnail, area)
    .add('GET', '/media/videos/:videoId/sprite.svg', 'sprite', sprite, area)
    .add('GET', '/media/projects/:projectId/cover.svg', 'cover', cover, area);
}
