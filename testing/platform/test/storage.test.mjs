import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { presign } from '../lib/links.mjs';
import { patternBytes } from '../lib/pattern.mjs';
import { rawRequest, startPlatform } from '../support/harness.mjs';

const SIZE = 1000;
let h;
let link;
let headLink;
before(async () => {
  h = await startPlatform();
  await h.control('POST', '/videos', { id: 'r1', size: SIZE, seed: 9, filename: 'range.mp4' });
  link = (await h.api('GET', '/videos/r1/downloads')).json.data.downloads[0].downloadUrl;
  headLink = presign(h.platform, 'HEAD', new URL(link).pathname);
});
after(() => h.stop());

describe('ranged reads', () => {
  const whole = patternBytes(9, 0, SIZE);
  // [Range header, status, first byte, last byte (inclusive) or null for no body]
  const cases = [
    [undefined, 200, 0, SIZE - 1],
    ['bytes=0-', 206, 0, SIZE - 1],
    ['bytes=400-', 206, 400, SIZE - 1],
    ['bytes=10-19', 206, 10, 19],
    ['bytes=990-5000', 206, 990, SIZE - 1],
    ['bytes=-100', 206, SIZE - 100, SIZE - 1],
    ['bytes=-5000', 206, 0, SIZE - 1],
    [`bytes=${SIZE - 1}-`, 206, SIZE - 1, SIZE - 1],
    [`bytes=${SIZE}-`, 416, null, null],
    ['bytes=5000-6000', 416, null, null],
    ['bytes=20-10', 200, 0, SIZE - 1],
    ['bytes=0-1,5-6', 200, 0, SIZE - 1],
    ['items=0-1', 200, 0, SIZE - 1],
  ];
  for (const [range, status, first, last] of cases) {
    test(`GET with ${range ?? 'no Range'} answers ${status}`, async () => {
      const headers = range ? { Range: range } : {};
      const res = await rawRequest(link, { headers });
      assert.equal(res.status, status);
      if (status === 416) {
        assert.equal(res.headers['content-range'], `bytes */${SIZE}`);
        assert.match(res.body.toString(), /<Code>InvalidRange<\/Code>/);
        return;
      }
      assert.ok(res.body.equals(whole.subarray(first, last + 1)));
      assert.equal(res.headers['content-length'], String(last - first + 1));
      if (status === 206) assert.equal(res.headers['content-range'], `bytes ${first}-${last}/${SIZE}`);
      else assert.equal(res.headers['content-range'], undefined);
      const head = await rawRequest(headLink, { method: 'HEAD', headers });
      assert.equal(head.status, status);
      assert.equal(head.headers['content-length'], String(last - first + 1));
      assert.equal(head.body.length, 0);
    });
  }
});

test('a link serves only the method it was signed for, as real stores sign one', async () => {
  const refusedHead = await rawRequest(link, { method: 'HEAD' });
  assert.equal(refusedHead.status, 403);
  assert.equal(refusedHead.body.length, 0);
  const refusedGet = await rawRequest(headLink);
  assert.equal(refusedGet.status, 403);
  assert.match(refusedGet.body.toString(), /<Code>SignatureDoesNotMatch<\/Code>/);
  assert.equal((await rawRequest(headLink, { method: 'HEAD' })).status, 200);
  const firstByte = await rawRequest(link, { headers: { Range: 'bytes=0-0' } });
  assert.equal(firstByte.status, 206);
  assert.equal(firstByte.headers['content-range'], `bytes 0-0/${SIZE}`);
});

test('an expired link and a tampered link are refused with S3-style 403 answers', async () => {
  await h.control('POST', '/config', { linkTtlMs: 30 });
  const shortLived = (await h.api('GET', '/videos/r1/downloads')).json.data.downloads[0].downloadUrl;
  await h.control('POST', '/config', { linkTtlMs: 3600000 });
  await sleep(60);
  const expired = await rawRequest(shortLived);
  assert.equal(expired.status, 403);
  assert.match(expired.body.toString(), /<Code>AccessDenied<\/Code><Message>Request has expired<\/Message>/);
  const expiredHead = await rawRequest(presign(h.platform, 'HEAD', new URL(link).pathname, { expired: true }), {
    method: 'HEAD',
  });
  assert.equal(expiredHead.status, 403);

  const url = new URL(link);
  const variants = [
    () => url.searchParams.set('X-Signature', '0'.repeat(64)),
    () => url.searchParams.set('X-Expires', String(Number(url.searchParams.get('X-Expires')) + 1)),
    () => url.searchParams.delete('X-Signature'),
    () => {
      url.pathname = url.pathname.replace('/r1/', '/r2/');
    },
  ];
  for (const change of variants) {
    url.href = link;
    change();
    const res = await rawRequest(url.href);
    assert.equal(res.status, 403, url.href);
    assert.match(res.body.toString(), /<Code>SignatureDoesNotMatch<\/Code>/);
  }
});

describe('CORS for the page', () => {
  const origin = 'pellux://localhost';
  test('a preflight from the page is allowed, one from elsewhere is not', async () => {
    const headers = {
      Origin: origin,
      'Access-Control-Request-Method': 'POST',
      'Access-Control-Request-Headers': 'authorization, content-type',
    };
    for (const path of ['/api/videos/chunked-upload/initiate', '/api/videos/r1/downloads', new URL(link).pathname]) {
      const res = await rawRequest(`${h.base}${path}`, { method: 'OPTIONS', headers });
      assert.equal(res.status, 204, path);
      assert.equal(res.headers['access-control-allow-origin'], origin);
      assert.match(res.headers['access-control-allow-methods'], /POST/);
      assert.equal(res.headers['access-control-allow-headers'], 'authorization, content-type');
    }
    const other = await rawRequest(`${h.base}/api/videos/r1/downloads`, {
      method: 'OPTIONS',
      headers: { ...headers, Origin: 'http://evil.example' },
    });
    assert.equal(other.status, 403);
    assert.equal(other.headers['access-control-allow-origin'], undefined);
  });

  test('answers to the page carry the allow-origin and the exposed headers', async () => {
    const api = await h.api('GET', '/videos/r1/downloads', undefined, { headers: { Origin: origin } });
    assert.equal(api.headers.get('access-control-allow-origin'), origin);
    const refused = await h.api('GET', '/videos/r1/downloads', undefined, { token: null, headers: { Origin: origin } });
    assert.equal(refused.status, 401);
    assert.equal(refused.headers.get('access-control-allow-origin'), origin);
    const head = await rawRequest(headLink, { method: 'HEAD', headers: { Origin: origin } });
    assert.equal(head.headers['access-control-allow-origin'], origin);
    assert.match(head.headers['access-control-expose-headers'], /ETag/);
    assert.match(head.headers['access-control-expose-headers'], /Content-Range/);
    const stranger = await rawRequest(headLink, { method: 'HEAD', headers: { Origin: 'http://evil.example' } });
    assert.equal(stranger.headers['access-control-allow-origin'], undefined);
  });
});
