// Presigned links into the storage service of this server. In B2 style a
// link also names the B2 endpoint in its query, the way the client tells B2
// storage apart, while it still points at 127.0.0.1.

export const BUCKET = 'pellux-media';
export const B2_ENDPOINT = 's3.us-west-004.backblazeb2.com';

export function chunkPath(uploadId, index) {
  return `/storage/${BUCKET}/uploads/${encodeURIComponent(uploadId)}/${index}`;
}

export function videoPath(videoId) {
  return `/storage/${BUCKET}/videos/${encodeURIComponent(videoId)}/source`;
}

// A link for `method` requests to `pathname`; `expired` issues one whose time
// has already passed.
export function presign(platform, method, pathname, { expired = false } = {}) {
  const expires = expired ? Date.now() - 1000 : Date.now() + platform.config.linkTtlMs;
  const extra = platform.config.b2Style ? { 'X-Endpoint': B2_ENDPOINT } : {};
  return `${platform.baseUrl}${pathname}?${platform.signer.query(method, pathname, expires, extra)}`;
}
