// Download links: the options of one video and the manifest of a project.
import { fail, formatSize, ok } from '../lib/api.mjs';
import { presign, videoPath } from '../lib/links.mjs';
import { lookUp } from './library.mjs';

function formatOf(filename) {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(dot + 1).toLowerCase() : 'bin';
}

async function downloads(ex, { videoId }, platform) {
  const video = platform.store.videos.get(videoId);
  if (!video) return fail(ex, 404, 'Video not found');
  if (!platform.store.hasBytes(video)) return fail(ex, 409, 'Video has no downloadable source yet');
  const downloadUrl = presign(platform, 'GET', videoPath(video.id), { expired: ex.fault?.expireLink === true });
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

// Every video of the project that has bytes, with a link each, in the order
// of the listings (newest first).
async function manifest(ex, { projectId }, platform) {
  const { library, store } = platform;
  const project = await lookUp(ex, library.projects, projectId, 'Project');
  if (!project) return;
  const expired = ex.fault?.expireLink === true;
  const items = library
    .videosOf(project.id)
    .filter((video) => store.hasBytes(video))
    .map((video) => ({
      videoId: video.id,
      filename: video.filename,
      folderId: video.folderId,
      size: video.size,
      sizeBytes: String(video.size),
      downloadUrl: presign(platform, 'GET', videoPath(video.id), { expired }),
    }));
  return ok(ex, { projectId: project.id, rootName: project.name, items });
}

export function register(router) {
  router
    .add('GET', '/api/videos/:videoId/downloads', 'downloads', downloads, { auth: true })
    .add('GET', '/api/projects/:projectId/download-manifest', 'download-manifest', manifest, { auth: true });
}
