import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { patternBytes } from '../lib/pattern.mjs';
import { beginUpload, putChunk, startPlatform } from '../support/harness.mjs';

let h;
let clock = 2_000_000_000_000;
before(async () => {
  h = await startPlatform({ seed: 1, now: () => clock, processingMs: 4000 });
});
after(() => h.stop());

const data = async (method, path, body) => {
  const res = await h.api(method, path, body);
  assert.ok(res.status >= 200 && res.status < 300, `${method} ${path}: ${res.status} ${res.text}`);
  assert.equal(res.json.success, true);
  return res.json.data;
};
const workspaces = () => data('GET', '/workspaces');
const projectsOf = (workspaceId) => data('GET', `/projects?workspaceId=${workspaceId}`);
async function projectNamed(name) {
  for (const ws of await workspaces()) {
    const found = (await projectsOf(ws.id)).find((p) => p.name === name);
    if (found) return found;
  }
  throw new Error(`no project ${name}`);
}
const flatten = (tree) => tree.flatMap((f) => [f, ...flatten(f.children)]);

const VIDEO_KEYS = [
  'commentCount',
  'createdAt',
  'currentVersion',
  'duration',
  'errorMessage',
  'filename',
  'folderId',
  'id',
  'name',
  'projectId',
  'relativePath',
  'size',
  'status',
  'thumbnail',
  'thumbnailSprite',
  'thumbnailSpriteData',
  'updatedAt',
];

describe('every library route wants the Bearer token', () => {
  const routes = [
    ['GET', '/user/profile'],
    ['GET', '/workspaces'],
    ['GET', '/projects?workspaceId=w'],
    ['POST', '/projects'],
    ['PATCH', '/projects/p'],
    ['DELETE', '/projects/p'],
    ['GET', '/projects/p/folders'],
    ['POST', '/projects/p/folders'],
    ['DELETE', '/folders/f'],
    ['GET', '/folders/f/videos'],
    ['GET', '/videos?projectId=p'],
    ['GET', '/videos/infinite?projectId=p'],
    ['GET', '/videos/stats?projectId=p'],
    ['PATCH', '/videos/v'],
    ['DELETE', '/videos/v'],
    ['GET', '/projects/p/download-manifest'],
  ];
  for (const [method, path] of routes) {
    test(`${method} ${path}`, async () => {
      const res = await h.api(method, path, method === 'POST' || method === 'PATCH' ? {} : undefined, { token: null });
      assert.equal(res.status, 401);
      assert.deepEqual(res.json, { success: false, error: 'Unauthorized' });
    });
  }
});

describe('records carry the fields the page reads', () => {
  test('profile and workspaces', async () => {
    const profile = await data('GET', '/user/profile');
    assert.ok(profile.id && profile.displayName && profile.name && profile.email);
    const list = await workspaces();
    assert.equal(list.length, 2);
    for (const ws of list) assert.ok(typeof ws.id === 'string' && typeof ws.name === 'string');
  });

  test('projects: _count, archived, updatedAt and photoUrl, newest change first', async () => {
    for (const ws of await workspaces()) {
      const list = await projectsOf(ws.id);
      assert.ok(list.length >= 2);
      assert.deepEqual(
        [...list].sort((a, b) => b.updatedAt.localeCompare(a.updatedAt)),
        list,
      );
      for (const p of list) {
        assert.equal(p.workspaceId, ws.id);
        assert.equal(typeof p.archived, 'boolean');
        assert.ok(!Number.isNaN(Date.parse(p.updatedAt)));
        assert.ok(p.photoUrl === null || p.photoUrl.startsWith(`${h.base}/media/`));
        const stats = await data('GET', `/videos/stats?projectId=${p.id}`);
        assert.equal(p._count.videos, stats.count);
      }
    }
  });

  test('folder tree: videoCount is the folder own, totalSize (a decimal text) includes the subfolders', async () => {
    const project = await projectNamed('Spring Campaign');
    const tree = await data('GET', `/projects/${project.id}/folders`);
    const sizeBelow = async (folder) => {
      const own = await data('GET', `/folders/${folder.id}/videos`);
      assert.equal(folder.videoCount, own.length);
      let total = own.reduce((sum, v) => sum + v.size, 0);
      for (const child of folder.children) total += await sizeBelow(child);
      assert.equal(folder.totalSize, String(total), folder.name);
      return total;
    };
    for (const folder of tree) await sizeBelow(folder);
  });

  test('videos: every field, with relativePath below the project', async () => {
    const project = await projectNamed('Spring Campaign');
    const tree = flatten(await data('GET', `/projects/${project.id}/folders`));
    const paths = new Map();
    const walk = (nodes, prefix) =>
      nodes.forEach((f) => (paths.set(f.id, prefix + f.name), walk(f.children, `${prefix}${f.name}/`)));
    walk(await data('GET', `/projects/${project.id}/folders`), '');
    const videos = await data('GET', `/videos?projectId=${project.id}`);
    assert.ok(videos.length > 10);
    for (const v of videos) {
      assert.deepEqual(Object.keys(v).sort(), VIDEO_KEYS);
      const folder = v.folderId === null ? '' : `${paths.get(v.folderId)}/`;
      assert.equal(v.relativePath, `${folder}${v.filename}`);
      assert.equal(typeof v.size, 'number');
    }
    assert.ok(
      tree.some((f) => paths.get(f.id).split('/').length === 3),
      'three levels of folders',
    );
  });
});

test('the paged list walks more than 100 videos once each, newest first, and agrees with the full list and stats', async () => {
  const project = await projectNamed('Product Launch');
  const all = (await data('GET', `/videos?projectId=${project.id}&limit=1000`)).map((v) => v.id);
  const stats = await data('GET', `/videos/stats?projectId=${project.id}`);
  assert.ok(stats.count > 100);
  assert.equal(all.length, stats.count);
  const seen = [];
  let cursor = null;
  for (let page = 0; page < 10; page += 1) {
    const res = await h.api(
      'GET',
      `/videos/infinite?projectId=${project.id}&limit=100${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ''}`,
    );
    assert.equal(res.json.success, true);
    assert.ok(res.json.data.length <= 100);
    seen.push(...res.json.data.map((v) => v.id));
    if (page === 0) assert.equal(res.json.hasMore, true);
    if (!res.json.hasMore) {
      assert.equal(res.json.nextCursor, null);
      break;
    }
    cursor = res.json.nextCursor;
  }
  assert.deepEqual(seen, all);
  const bad = await h.api('GET', `/videos/infinite?projectId=${project.id}&cursor=nonsense`);
  assert.equal(bad.status, 400);
});

test('a video deleted between pages moves no other video out of the next page', async () => {
  const project = await h.api('POST', '/projects', { name: 'Paging', workspaceId: (await workspaces())[0].id });
  const id = project.json.data.id;
  const made = [];
  for (let i = 0; i < 5; i += 1) {
    clock += 1000;
    made.unshift((await h.control('POST', '/videos', { projectId: id, size: 10, filename: `v${i}.mp4` })).json.id);
  }
  const order = (await data('GET', `/videos?projectId=${id}`)).map((v) => v.id);
  assert.deepEqual(order, made, 'newest first');
  const first = await h.api('GET', `/videos/infinite?projectId=${id}&limit=2`);
  await data('DELETE', `/videos/${order[1]}`);
  const second = await h.api('GET', `/videos/infinite?projectId=${id}&limit=2&cursor=${first.json.nextCursor}`);
  assert.deepEqual(
    second.json.data.map((v) => v.id),
    order.slice(2, 4),
  );
});

test('projects: create, rename, delete, each listed back', async () => {
  const ws = (await workspaces())[1];
  const created = await h.api('POST', '/projects', { name: '  Launch Party  ', workspaceId: ws.id });
  assert.equal(created.status, 201);
  const project = created.json.data;
  assert.equal(project.name, 'Launch Party');
  assert.deepEqual(project._count, { videos: 0 });
  assert.ok((await projectsOf(ws.id)).some((p) => p.id === project.id));
  await data('PATCH', `/projects/${project.id}`, { name: 'After Party' });
  assert.equal((await projectsOf(ws.id)).find((p) => p.id === project.id).name, 'After Party');
  await data('DELETE', `/projects/${project.id}`);
  assert.ok(!(await projectsOf(ws.id)).some((p) => p.id === project.id));
});

test('a folder tree made through the API is listed back nested; deleting a folder takes its subfolders and videos', async () => {
  const ws = (await workspaces())[0];
  const { id } = (await h.api('POST', '/projects', { name: 'Tree', workspaceId: ws.id })).json.data;
  const folder = async (name, parentId) =>
    (await h.api('POST', `/projects/${id}/folders`, { name, parentId })).json.data.id;
  const a = await folder('A', null);
  const b = await folder('B', a);
  const c = await folder('C', b);
  await folder('D', null);
  const video = (await h.control('POST', '/videos', { projectId: id, folderId: c, size: 5 })).json.id;
  const shape = (nodes) => nodes.map((n) => [n.name, n.videoCount, shape(n.children)]);
  assert.deepEqual(shape(await data('GET', `/projects/${id}/folders`)), [
    ['A', 0, [['B', 0, [['C', 1, []]]]]],
    ['D', 0, []],
  ]);
  assert.equal((await data('GET', `/videos?projectId=${id}&folderId=${c}`))[0].relativePath, `A/B/C/video.mp4`);
  await data('DELETE', `/folders/${a}`);
  assert.deepEqual(shape(await data('GET', `/projects/${id}/folders`)), [['D', 0, []]]);
  assert.equal((await h.api('GET', `/videos/${video}/downloads`)).status, 404);
});

test('a video is renamed and deleted', async () => {
  const project = await projectNamed('Music Video');
  const [video] = await data('GET', `/videos?projectId=${project.id}`);
  const renamed = await data('PATCH', `/videos/${video.id}`, { filename: 'final cut.mp4' });
  assert.equal(renamed.filename, 'final cut.mp4');
  assert.equal((await data('GET', `/videos?projectId=${project.id}`))[0].filename, 'final cut.mp4');
  await data('DELETE', `/videos/${video.id}`);
  assert.ok(!(await data('GET', `/videos?projectId=${project.id}`)).some((v) => v.id === video.id));
});

// [method, path, body, status, error]
const refusals = [
  ['POST', '/projects', { name: ' ', workspaceId: 'x' }, 400, /^Invalid input: name/],
  ['POST', '/projects', { name: 'P', workspaceId: 'nope' }, 404, /^Workspace not found$/],
  ['GET', '/projects', undefined, 400, /workspaceId is required/],
  ['PATCH', '/projects/nope', { name: 'x' }, 404, /^Project not found$/],
  ['DELETE', '/projects/nope', undefined, 404, /^Project not found$/],
  ['GET', '/projects/nope/folders', undefined, 404, /^Project not found$/],
  ['POST', '/projects/nope/folders', { name: 'x', parentId: null }, 404, /^Project not found$/],
  ['DELETE', '/folders/nope', undefined, 404, /^Folder not found$/],
  ['GET', '/folders/nope/videos', undefined, 404, /^Folder not found$/],
  ['GET', '/videos', undefined, 400, /projectId is required/],
  ['GET', '/videos/stats?projectId=nope', undefined, 404, /^Project not found$/],
  ['PATCH', '/videos/nope', { filename: 'x' }, 404, /^Video not found$/],
  ['DELETE', '/videos/nope', undefined, 404, /^Video not found$/],
  ['GET', '/projects/nope/download-manifest', undefined, 404, /^Project not found$/],
];
for (const [method, path, body, status, error] of refusals) {
  test(`${method} ${path} ${JSON.stringify(body ?? '')} answers ${status}`, async () => {
    const res = await h.api(method, path, body);
    assert.equal(res.status, status);
    assert.equal(res.json.success, false);
    assert.match(res.json.error, error);
  });
}

test('a folder of another project is refused as a parent, a folder filter and an upload target', async () => {
  const one = await projectNamed('Spring Campaign');
  const other = await projectNamed('Documentary');
  const [foreign] = await data('GET', `/projects/${other.id}/folders`);
  const create = await h.api('POST', `/projects/${one.id}/folders`, { name: 'x', parentId: foreign.id });
  assert.equal(create.status, 400);
  assert.equal((await h.api('GET', `/videos?projectId=${one.id}&folderId=${foreign.id}`)).status, 404);
  const init = await h.api('POST', '/videos/chunked-upload/initiate', {
    projectId: one.id,
    folderId: foreign.id,
    filename: 'a.mp4',
    fileSize: 1,
    chunkSize: 1,
    totalChunks: 1,
  });
  assert.equal(init.status, 400);
});

test('the manifest lists the downloadable videos with working links; others have no download options', async () => {
  const project = await projectNamed('Spring Campaign');
  const res = await h.api('GET', `/projects/${project.id}/download-manifest`);
  assert.equal(res.json.success, true);
  const { rootName, items } = res.json.data;
  assert.equal(rootName, 'Spring Campaign');
  const videos = await data('GET', `/videos?projectId=${project.id}`);
  const ready = videos.filter((v) => v.status === 'READY');
  assert.deepEqual(
    items.map((i) => i.videoId),
    ready.map((v) => v.id),
  );
  for (const item of items) {
    const video = ready.find((v) => v.id === item.videoId);
    assert.deepEqual(
      [item.filename, item.folderId, item.size, item.sizeBytes],
      [video.filename, video.folderId, video.size, String(video.size)],
    );
  }
  const firstByte = await fetch(items[0].downloadUrl, { headers: { Range: 'bytes=0-0' } });
  assert.equal(firstByte.headers.get('content-range'), `bytes 0-0/${items[0].size}`);
  await firstByte.body?.cancel();
  for (const video of videos.filter((v) => v.status !== 'READY')) {
    assert.equal((await h.api('GET', `/videos/${video.id}/downloads`)).status, 409, video.status);
  }
});

test('a completed upload is PROCESSING in its folder, then READY with a thumbnail after the processing time', async () => {
  const project = await projectNamed('Customer Interviews');
  const raw = (await data('GET', `/projects/${project.id}/folders`)).find((f) => f.name === 'Raw');
  const bytes = patternBytes(9, 0, 3000);
  const up = await beginUpload(h, bytes, 1024, { projectId: project.id, folderId: raw.id, filename: 'Clip.MOV' });
  for (let i = 0; i < up.totalChunks; i += 1) {
    const put = await putChunk(up.urls[i], up.chunk(i));
    await data('POST', '/videos/chunked-upload/chunk-complete', {
      uploadId: up.uploadId,
      chunkIndex: i,
      etag: put.etag,
    });
  }
  const { videoId } = await data('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId });
  const find = async () =>
    (await data('GET', `/videos?projectId=${project.id}&folderId=${raw.id}`)).find((v) => v.id === videoId);
  const processing = await find();
  assert.deepEqual(
    [processing.status, processing.relativePath, processing.size, processing.thumbnail],
    ['PROCESSING', 'Raw/Clip.MOV', 3000, null],
  );
  clock += 3999;
  assert.equal((await find()).status, 'PROCESSING');
  clock += 1;
  const ready = await find();
  assert.equal(ready.status, 'READY');
  assert.equal((await fetch(ready.thumbnail)).headers.get('content-type'), 'image/svg+xml');
  const link = (await data('GET', `/videos/${videoId}/downloads`)).downloads[0].downloadUrl;
  assert.ok(Buffer.from(await (await fetch(link)).arrayBuffer()).equals(bytes));
});

test('without a processing time an upload stays PROCESSING until the control API sets its status', async () => {
  const quiet = await startPlatform({ seed: 1 });
  try {
    const bytes = patternBytes(2, 0, 10);
    const up = await beginUpload(quiet, bytes, 10);
    const put = await putChunk(up.urls[0], bytes);
    await quiet.api('POST', '/videos/chunked-upload/chunk-complete', {
      uploadId: up.uploadId,
      chunkIndex: 0,
      etag: put.etag,
    });
    const { videoId } = (await quiet.api('POST', '/videos/chunked-upload/complete', { uploadId: up.uploadId })).json
      .data;
    assert.equal((await quiet.control('GET', `/videos/${videoId}`)).json.status, 'PROCESSING');
    const failed = await quiet.control('POST', `/videos/${videoId}/status`, {
      status: 'FAILED',
      errorMessage: 'bad codec',
    });
    assert.equal(failed.json.status, 'FAILED');
  } finally {
    await quiet.stop();
  }
});
