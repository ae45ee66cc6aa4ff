// Download links: GET /api/videos/{videoId}/downloads.
import { fail, formatSize, ok } from '../lib/api.mjs';
import { presign, videoPath } from '../lib/links.mjs';

function formatOf(filename) {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(dot + 1).toLowerCase() : 'bin';
}

async function downloads(ex, { videoId }, platform) {
  const video = platform.store.videos.get(videoId);
  if (!video) return fail(ex, 404, 'Video not found');
  const downloadUrl = presign(platform, videoPath(video.id), { expired: ex.fault?.expireLink === true });
  return ok(ex, {
    videoId: video.id,
    filename: video.filename,
    downloads: [
      {
        type: 'source',
        format: formatOf(video.filename),
        downloadUrl,
        sizeBytes: video.size,
        sizeFormatted: formatSize(video.size),
      },
    ],
  });
}

export function register(router) {
  router.add('GET', '/api/videos/:videoId/downloads', 'downloads', downloads, { auth: true });
}
