import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { request } from 'node:http';
import { chmod, link, mkdir, mkdtemp, readdir, rm, stat, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, test } from 'node:test';
import { patternBytes } from '../lib/pattern.mjs';
import { Platform } from '../lib/platform.mjs';
import { beginUpload, launchServer, putChunk, SERVER, startPlatform } from '../support/harness.mjs';

const CHUNK = 64 * 1024;
let dataDir;
beforeEach(async () => {
  dataDir = await mkdtemp(join(tmpdir(), 'platform-kept-'));
});
afterEach(() => rm(dataDir, { recursive: true, force: true }));

// A link of the run before, on this run's port: what a client holds after
// the platform restarted at another address.
const onBase = (link, base) => {
  const { pathname, search } = new URL(link);
  return `${base}${pathname}${search}`;
};

test('a platform that keeps its data finds its library, upload sessions, tokens and links again after a restart', async () => {
  const bytes = patternBytes(6, 0, 2 * CHUNK + 99);
  let h = await startPlatform({ dataDir, keepData: true, seed: 1 });
  const token = h.platform.token;
  let upload;
  let download;
  let workspaceId;
  try {
    assert.match(token, /^demo-[\w-]{20,}$/);
    workspaceId = (await h.api('GET', '/workspaces')).json.data[0].id;
    const project = (await h.api('POST', '/projects', { name: 'Kept', workspaceId })).json.data;
    upload = await beginUpload(h, bytes, CHUNK, { projectId: project.id });
    // The first chunk is stored and confirmed, the second only stored.
    for (const i of [0, 1]) {
      const put = await putChunk(upload.urls[i], upload.chunk(i));
      assert.equal(put.status, 200);
      if (i === 0) {
        const done = { uploadId: upload.uploadId, chunkIndex: i, etag: put.etag };
        assert.equal((await h.api('POST', '/videos/chunked-upload/chunk-complete', done)).status, 200);
      }
    }
    await h.control('POST', '/accounts', { token: 'second-account', id: 'usr_second' });
    const ready = [...h.platform.store.videos.values()].find((v) => v.status === 'READY');
    download = (await h.api('GET', `/videos/${ready.id}/downloads`)).json.data.downloads[0];
  } finally {
    await h.stop();
  }

  // The file holds the tokens: no one else may read it.
  assert.equal((await stat(join(dataDir, 'state.json'))).mode & 0o777, 0o600);
  h = await startPlatform({ dataDir, keepData: true, seed: 1 });
  try {
    assert.equal(h.platform.token, token);
    const projects = (await h.api('GET', `/projects?workspaceId=${workspaceId}`)).json.data;
    assert.ok(projects.some((p) => p.name === 'Kept'));
    const chunks = await h.api('GET', `/videos/chunked-upload/${upload.uploadId}/completed-chunks`);
    assert.deepEqual(chunks.json.data.completedChunkIndexes, [0]);
    // The second chunk's file is still there to be confirmed; the third goes
    // up through the link handed out before the restart.
    const stored = h.platform.store.uploads.get(upload.uploadId).stored.get(1);
    const second = { uploadId: upload.uploadId, chunkIndex: 1, etag: stored.etag };
    assert.equal((await h.api('POST', '/videos/chunked-upload/chunk-complete', second)).status, 200);
    const put = await putChunk(onBase(upload.urls[2], h.base), upload.chunk(2));
    assert.equal(put.status, 200);
    const third = { uploadId: upload.uploadId, chunkIndex: 2, etag: put.etag };
    assert.equal((await h.api('POST', '/videos/chunked-upload/chunk-complete', third)).status, 200);
    const { videoId } = (await h.api('POST', '/videos/chunked-upload/complete', { uploadId: upload.uploadId })).json
      .data;
    const object = await fetch(`${h.base}/__control/videos/${videoId}/bytes`);
    assert.ok(Buffer.from(await object.arrayBuffer()).equals(bytes));

    const profile = await h.api('GET', '/user/profile', undefined, { token: 'second-account' });
    assert.equal(profile.json.data.id, 'usr_second');
    const old = await fetch(onBase(download.downloadUrl, h.base), { headers: { Range: 'bytes=0-9' } });
    assert.equal(old.status, 206);
  } finally {
    await h.stop();
  }
});

test('a given token replaces the kept one; clearData starts anew with a new token', async () => {
  const first = await new Platform({ dataDir, keepData: true, seed: 1 }).start(0);
  const kept = first.token;
  first.library.addProject({ name: 'Left behind', workspaceId: 'ws' });
  await first.stop();

  const given = await new Platform({ dataDir, keepData: true, token: 'chosen' }).start(0);
  assert.equal(given.token, 'chosen');
  assert.ok([...given.library.projects.values()].some((p) => p.name === 'Left behind'));
  await given.stop();

  const fresh = await new Platform({ dataDir, keepData: true, clearData: true, seed: 1 }).start(0);
  try {
    assert.notEqual(fresh.token, kept);
    assert.notEqual(fresh.token, 'chosen');
    assert.ok(![...fresh.library.projects.values()].some((p) => p.name === 'Left behind'));
    assert.equal(fresh.library.workspaces.size, 2);
  } finally {
    await fresh.stop();
  }
});

test('kept data that cannot be read stops the start with a message; a half-written file of a crash is ignored', async () => {
  const first = await new Platform({ dataDir, keepData: true }).start(0);
  const { token } = first;
  await first.stop();
  await writeFile(join(dataDir, 'state.json.tmp'), '{"version": 1, "tok');
  const again = await new Platform({ dataDir, keepData: true }).start(0);
  assert.equal(again.token, token);
  await again.stop();

  await writeFile(join(dataDir, 'state.json'), '{"version": 1, "tok');
  await assert.rejects(new Platform({ dataDir, keepData: true }).start(0), /cannot be read.*start afresh/);
});

test('the demo server answers a change only once it is kept: killed at once, it starts again with it; --fresh starts anew', async () => {
  const args = ['--demo', '--data-dir', dataDir];
  let run = await launchServer(args, { lines: 2 });
  const token = /^demo token: (\S+)$/.exec(run.printed[1])[1];
  const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const [workspace] = (await (await fetch(`${run.base}/api/workspaces`, { headers })).json()).data;
  const made = await fetch(`${run.base}/api/projects`, {
    method: 'POST',
    headers,
    body: JSON.stringify({ name: 'Before the crash', workspaceId: workspace.id }),
  });
  assert.equal(made.status, 201);
  run.child.kill('SIGKILL');
  await once(run.child, 'exit');

  const names = async (base, bearer) => {
    const answer = await fetch(`${base}/api/projects?workspaceId=${workspace.id}`, {
      headers: { Authorization: `Bearer ${bearer}` },
    });
    return answer.status === 200 ? (await answer.json()).data.map((p) => p.name) : answer.status;
  };
  run = await launchServer(args, { lines: 2 });
  try {
    assert.equal(run.printed[1], `demo token: ${token}`);
    assert.ok((await names(run.base, token)).includes('Before the crash'));
  } finally {
    run.child.kill('SIGTERM');
    await once(run.child, 'exit');
  }

  run = await launchServer([...args, '--fresh'], { lines: 2 });
  try {
    const fresh = /^demo token: (\S+)$/.exec(run.printed[1])[1];
    assert.notEqual(fresh, token);
    assert.equal(await names(run.base, token), 401);
    assert.ok(!(await names(run.base, fresh)).includes('Before the crash'));
  } finally {
    run.child.kill('SIGTERM');
    await once(run.child, 'exit');
  }
});

const modeOf = async (path) => (await stat(path)).mode & 0o777;

test("the data folder and its folders are the user's alone whatever the umask, also ones an earlier run left open", async () => {
  const made = join(dataDir, 'made', 'here');
  const left = join(dataDir, 'left');
  for (const dir of ['', 'objects', 'chunks', 'tmp']) await mkdir(join(left, dir), { recursive: true });
  for (const dir of ['', 'objects', 'chunks', 'tmp']) await chmod(join(left, dir), 0o777);
  const umask = process.umask(0);
  try {
    for (const folder of [made, left]) {
      const h = await startPlatform({ dataDir: folder, keepData: true });
      try {
        const upload = await beginUpload(h, patternBytes(2, 0, CHUNK), CHUNK);
        assert.equal((await putChunk(upload.urls[0], upload.chunk(0))).status, 200);
        const [chunkDir] = await readdir(join(folder, 'chunks'));
        for (const dir of ['', 'objects', 'chunks', 'tmp', join('chunks', chunkDir)])
          assert.equal(await modeOf(join(folder, dir)), 0o700, `${folder} ${dir}`);
      } finally {
        await h.stop();
      }
    }
  } finally {
    process.umask(umask);
  }
});

// The demo server run until it ends, within a bound: a start that hangs fails the test.
async function runToEnd(args, limitMs = 20000) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
  const [code, signal] = await once(child, 'exit');
  clearTimeout(timer);
  return { code, signal, stderr };
}

test('the start reads the kept data only from a regular file with one name, and never quotes what lies there', async () => {
  const SECRET = 'planted-987654321';
  const state = join(dataDir, 'state.json');
  const elsewhere = join(dataDir, 'elsewhere.json');
  const cases = [
    ['a FIFO', () => assert.equal(spawnSync('mkfifo', [state]).status, 0), 'it is not a regular file'],
    [
      'a link to another file',
      async () => {
        await writeFile(elsewhere, `${SECRET} {`);
        await symlink(elsewhere, state);
      },
      'it is not a regular file',
    ],
    [
      'a second name of another file',
      async () => {
        await writeFile(elsewhere, `${SECRET} {`);
        await link(elsewhere, state);
      },
      'it has more than one name',
    ],
    ['text that is not JSON', () => writeFile(state, `${SECRET} {`), 'it is not a JSON document'],
    ['another version', () => writeFile(state, JSON.stringify({ version: SECRET })), 'it is not of version 1'],
    [
      'a document of another shape',
      () => writeFile(state, JSON.stringify({ version: 1, token: 't', signingKey: 987654321, accounts: SECRET })),
      'it does not hold what a platform keeps',
    ],
  ];
  for (const [what, plant, reason] of cases) {
    await rm(dataDir, { recursive: true, force: true });
    await mkdir(dataDir);
    await plant();
    const { code, signal, stderr } = await runToEnd(['--demo', '--data-dir', dataDir]);
    assert.equal(signal, null, `${what}: the start hung`);
    assert.equal(code, 1, what);
    assert.equal(
      stderr,
      `the kept data in ${state} cannot be read (${reason}); start afresh (--fresh) to replace it\n`,
    );
    assert.ok(!stderr.includes('987654321'), what);
  }
});

// A chunk PUT whose server is killed the moment its answer reaches the client.
function putThenKill(url, bytes, child) {
  return new Promise((resolve, reject) => {
    const put = request(url, { method: 'PUT', agent: false }, (answer) => {
      child.kill('SIGKILL');
      resolve({ status: answer.statusCode, etag: answer.headers.etag });
      answer.resume();
    });
    put.on('error', reject);
    put.end(bytes);
  });
}

test('the demo server killed the moment it has started keeps its token, and the moment a chunk PUT is answered keeps the chunk', async () => {
  const args = ['--demo', '--data-dir', dataDir];
  const tokenOf = (run) => /^demo token: (\S+)$/.exec(run.printed[1])[1];
  const killed = async ({ child }) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGKILL');
    await once(child, 'exit');
  };
  let run = await launchServer(args, { lines: 2 });
  const token = tokenOf(run);
  await killed(run);

  run = await launchServer(args, { lines: 2 });
  const bytes = patternBytes(9, 0, CHUNK);
  let uploadId;
  let put;
  try {
    assert.equal(tokenOf(run), token);
    const api = async (path, body) => {
      const answer = await fetch(`${run.base}/api/videos/chunked-upload/${path}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      assert.equal(answer.status, 200, path);
      return (await answer.json()).data;
    };
    const shape = { filename: 'kept.mp4', contentType: 'video/mp4', fileSize: CHUNK, chunkSize: CHUNK };
    ({ uploadId } = await api('initiate', { projectId: 'p1', ...shape, totalChunks: 1 }));
    const [{ uploadUrl }] = (await api('batch-chunk-urls', { uploadId, chunkIndexes: [0] })).urls;
    const exited = once(run.child, 'exit');
    put = await putThenKill(uploadUrl, bytes, run.child);
    await exited;
    assert.equal(put.status, 200);
  } finally {
    await killed(run);
  }

  run = await launchServer(args, { lines: 2 });
  try {
    assert.equal(tokenOf(run), token);
    const upload = await (await fetch(`${run.base}/__control/uploads/${uploadId}`)).json();
    assert.deepEqual(upload.storedChunkIndexes, [0]);
    const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
    const call = (path, body) =>
      fetch(`${run.base}/api/videos/chunked-upload/${path}`, { method: 'POST', headers, body: JSON.stringify(body) });
    assert.equal((await call('chunk-complete', { uploadId, chunkIndex: 0, etag: put.etag })).status, 200);
    const { videoId } = (await (await call('complete', { uploadId })).json()).data;
    const object = await fetch(`${run.base}/__control/videos/${videoId}/bytes`);
    assert.ok(Buffer.from(await object.arrayBuffer()).equals(bytes));
  } finally {
    await killed(run);
  }
});
