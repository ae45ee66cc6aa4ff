// Helpers for tests that talk to the platform: an in-process server and
// small request functions (fetch for ordinary calls, node:http where a test
// must see a connection end early).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { fileURLToPath } from 'node:url';
import { Platform, DEFAULT_TOKEN } from '../lib/platform.mjs';

export const TOKEN = DEFAULT_TOKEN;

export async function startPlatform(options = {}) {
  const platform = await new Platform(options).start(0);
  const base = platform.baseUrl;

  async function call(method, path, { body, token = platform.token, headers = {} } = {}) {
    const allHeaders = { ...headers };
    if (token !== null) allHeaders.Authorization = `Bearer ${token}`;
    if (body !== undefined) allHeaders['Content-Type'] = 'application/json';
    const res = await fetch(`${base}${path}`, {
      method,
      headers: allHeaders,
      body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    });
    const text = await res.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    return { status: res.status, headers: res.headers, text, json };
  }

  const control = (method, path, body) => call(method, `/__control${path}`, { body, token: null });

  return {
    platform,
    base,
    call,
    control,
    api: (method, path, body, options) => call(method, `/api${path}`, { body, ...options }),
    stop: () => platform.stop(),
  };
}

// One request over its own connection; resolves with what arrived, also
// when the connection ends early ({error} set then).
export function rawRequest(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    let result = null;
    const req = request(url, { method, headers, agent: false }, (res) => {
      result = { status: res.statusCode, headers: res.headers };
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ ...result, body: Buffer.concat(chunks), complete: res.complete }));
      res.on('error', (error) => resolve({ ...result, body: Buffer.concat(chunks), error }));
      res.on('aborted', () => {});
    });
    req.on('error', (error) => resolve({ ...(result ?? {}), body: Buffer.concat(chunks), error }));
    if (body !== undefined) req.end(body);
    else req.end();
  });
}

// A multipart upload with its chunks' URLs, ready to PUT.
export async function beginUpload(h, bytes, chunkSize, extra = {}) {
  const totalChunks = Math.ceil(bytes.length / chunkSize);
  const init = await h.api('POST', '/videos/chunked-upload/initiate', {
    projectId: 'p1',
    filename: 'clip.mp4',
    contentType: 'video/mp4',
    fileSize: bytes.length,
    chunkSize,
    totalChunks,
    ...extra,
  });
  const uploadId = init.json.data.uploadId;
  const indexes = [...Array(totalChunks).keys()];
  const urls = await h.api('POST', '/videos/chunked-upload/batch-chunk-urls', { uploadId, chunkIndexes: indexes });
  const chunk = (i) => bytes.subarray(i * chunkSize, Math.min(bytes.length, (i + 1) * chunkSize));
  return { uploadId, totalChunks, urls: urls.json.data.urls.map((u) => u.uploadUrl), chunk };
}

export async function putChunk(url, bytes) {
  const res = await fetch(url, { method: 'PUT', body: bytes });
  return { status: res.status, etag: res.headers.get('etag'), text: await res.text() };
}

export const SERVER = fileURLToPath(new URL('../server.mjs', import.meta.url));

// Starts the server as its own process; answers the child, its base URL and
// the first `lines` lines it printed.
export async function launchServer(args, { lines = 1, env = process.env } = {}) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'], env });
  let out = '';
  const printed = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no port line: ${out}`)), 10000);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.split('\n').length > lines) {
        clearTimeout(timer);
        resolve(out.split('\n').slice(0, lines));
      }
    });
    child.once('exit', (code) => reject(new Error(`exited ${code}: ${out}`)));
  });
  const match = /^listening 127\.0\.0\.1:(\d+)$/.exec(printed[0]);
  assert.ok(match, printed[0]);
  return { child, base: `http://127.0.0.1:${match[1]}`, printed };
}
