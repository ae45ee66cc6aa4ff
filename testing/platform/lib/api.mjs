// The API's envelope: {"success": true, "data": ...} or
// {"success": false, "error": text} with a status outside 2xx.
import { timingSafeEqual } from 'node:crypto';

export function ok(ex, data, status = 200) {
  return ex.json(status, { success: true, data });
}

export function fail(ex, status, error) {
  return ex.json(status, { success: false, error });
}

// RFC 6750: the token comes only in the Authorization header.
export function bearerCheck(ex, token) {
  const value = ex.header('authorization');
  if (typeof value !== 'string' || value === '') return 'missing';
  const match = /^Bearer ([\x21-\x7e]+)$/.exec(value);
  if (!match) return 'bad';
  const given = Buffer.from(match[1]);
  const wanted = Buffer.from(token);
  return given.length === wanted.length && timingSafeEqual(given, wanted) ? 'ok' : 'bad';
}

export function rejectUnauthorized(ex, verdict) {
  const challenge = verdict === 'missing' ? 'Bearer realm="pellux"' : 'Bearer realm="pellux", error="invalid_token"';
  return ex.json(401, { success: false, error: 'Unauthorized' }, { 'WWW-Authenticate': challenge });
}

// Reads the JSON body; answers the object, or null after sending the failure.
export async function jsonBody(ex) {
  const { value, error, status, gone } = await ex.readJson();
  if (gone) return null;
  if (error) {
    await fail(ex, status, error);
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    await fail(ex, 400, 'Invalid input: the body must be a JSON object');
    return null;
  }
  return value;
}

export const isText = (v) => typeof v === 'string' && v.length > 0;
export const isCount = (v) => Number.isSafeInteger(v) && v >= 0;

export function formatSize(bytes) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${bytes} B` : `${value.toFixed(1)} ${units[unit]}`;
}
