import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { SEEDED_STATUSES } from '../lib/demo-data.mjs';
import { patternBytes } from '../lib/pattern.mjs';
import { startPlatform } from '../support/harness.mjs';

let h;
let library;
before(async () => {
  h = await startPlatform({ seed: 1 });
  library = await snapshot(h);
});
after(() => h.stop());

// Everything the API lists: workspaces, their projects with trees and videos.
async function snapshot(p) {
  const get = async (path) => (await p.api('GET', path)).json.data;
  const result = [];
  for (const ws of await get('/workspaces')) {
    const projects = [];
    for (const project of await get(`/projects?workspaceId=${ws.id}`)) {
      projects.push({
        ...project,
        tree: await get(`/projects/${project.id}/folders`),
        videos: await get(`/videos?projectId=${project.id}`),
      });
    }
    result.push({ ...ws, projects });
  }
  return result;
}

const projects = () => library.flatMap((ws) => ws.projects);
const videos = () => projects().flatMap((p) => p.videos);
const depth = (nodes) => (nodes.length === 0 ? 0 : 1 + Math.max(...nodes.map((n) => depth(n.children))));
// What a seed decides: everything but the dates, which count back from the start.
const undated = (value) =>
  JSON.parse(JSON.stringify(value, (key, v) => (/At$/.test(key) ? undefined : v)).replaceAll(/:\d+\//g, ':PORT/'));

test('the same seed gives the same library; another seed other ids', async () => {
  const again = await startPlatform({ seed: 1 });
  const other = await startPlatform({ seed: 2 });
  try {
    assert.deepEqual(undated(await snapshot(again)), undated(library));
    const otherIds = new Set((await snapshot(other)).flatMap((ws) => ws.projects.map((p) => p.id)));
    assert.ok(projects().every((p) => !otherIds.has(p.id)));
  } finally {
    await Promise.all([again.stop(), other.stop()]);
  }
});

test('the library has what the screens distinguish', () => {
  assert.equal(library.length, 2);
  assert.ok(projects().some((p) => p.archived));
  assert.ok(
    projects().some((p) => p.videos.length === 0),
    'an empty project',
  );
  assert.ok(
    projects().some((p) => depth(p.tree) >= 3),
    'three levels of folders',
  );
  assert.ok(
    projects().some((p) => p.videos.filter((v) => v.folderId === null).length > 100),
    'more than 100 videos at a root',
  );
  assert.deepEqual([...new Set(videos().map((v) => v.status))].sort(), [...SEEDED_STATUSES].sort());
  for (const v of videos().filter((x) => x.status === 'FAILED')) assert.ok(v.errorMessage);
  const ready = videos().filter((v) => v.status === 'READY');
  assert.ok(ready.every((v) => v.size >= 20 * 1024 && v.size <= 3 * 1024 * 1024 && v.duration > 0));
  assert.ok(
    ready.some((v) => v.thumbnail === null) && ready.some((v) => v.thumbnailSprite === null),
    'a few show the fallbacks',
  );
  assert.ok(videos().some((v) => v.commentCount > 0) && videos().some((v) => v.currentVersion > 1));
});

test('every picture the records name is served as SVG without a token; a sprite sheet fits its data', async () => {
  const urls = [
    ...projects().map((p) => p.photoUrl),
    ...videos().flatMap((v) => [v.thumbnail, v.thumbnailSprite]),
  ].filter(Boolean);
  assert.ok(urls.length > 100);
  const answers = await Promise.all(
    urls.map(async (url) => {
      const res = await fetch(url);
      await res.arrayBuffer();
      return [url, res.status, res.headers.get('content-type')];
    }),
  );
  for (const [url, status, type] of answers) assert.deepEqual([status, type], [200, 'image/svg+xml'], url);
  const video = videos().find((v) => v.thumbnailSprite);
  const {
    spriteCount: n,
    gridColumns: c,
    thumbnailWidth: w,
    thumbnailHeight: h2,
    intervalSeconds,
  } = video.thumbnailSpriteData;
  assert.ok(n > 0 && n * intervalSeconds >= video.duration);
  const svg = await (await fetch(video.thumbnailSprite)).text();
  assert.match(svg, new RegExp(`^<svg [^>]*width="${c * w}" height="${Math.ceil(n / c) * h2}"`));
  const frameColours = new Set(
    [...svg.matchAll(new RegExp(`width="${w}" height="${h2}" fill="([^"]+)"`, 'g'))].map((m) => m[1]),
  );
  assert.equal(frameColours.size, n, 'each frame its own colour');
  for (let k = 1; k <= n; k += 1) assert.ok(svg.includes(`>${k}</text>`), `frame ${k}`);
  assert.equal((await fetch(`${h.base}/media/videos/nope/sprite.svg`)).status, 404);
});

test('a ready video downloads as its seeded pattern, also by range', async () => {
  const video = videos().find((v) => v.status === 'READY' && v.size > 100000);
  const { patternSeed } = (await h.control('GET', `/videos/${video.id}`)).json;
  const link = (await h.api('GET', `/videos/${video.id}/downloads`)).json.data.downloads[0].downloadUrl;
  const whole = Buffer.from(await (await fetch(link)).arrayBuffer());
  assert.ok(whole.equals(patternBytes(patternSeed, 0, video.size)));
  const part = await fetch(link, { headers: { Range: 'bytes=1000-' } });
  assert.equal(part.status, 206);
  assert.ok(Buffer.from(await part.arrayBuffer()).equals(patternBytes(patternSeed, 1000, video.size - 1000)));
});
