import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('../server.mjs', import.meta.url));

// Starts the server as its own process; answers the child and its base URL.
async function launch(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no port line: ${out}`)), 10000);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(out.split('\n')[0]);
      }
    });
    child.once('exit', (code) => reject(new Error(`exited ${code}: ${out}`)));
  });
  const match = /^listening 127\.0\.0\.1:(\d+)$/.exec(line);
  assert.ok(match, line);
  return { child, base: `http://127.0.0.1:${match[1]}` };
}

test('the server prints its port, takes its options and stops on SIGTERM', async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'platform-test-'));
  try {
    const { child, base } = await launch(['--port', '0', '--data-dir', dataDir, '--token', 'tok-1', '--b2-style']);
    const config = await (await fetch(`${base}/__control/config`)).json();
    assert.equal(config.dataDir, dataDir);
    assert.equal(config.b2Style, true);
    await fetch(`${base}/__control/videos`, { method: 'POST', body: JSON.stringify({ id: 'v', size: 10 }) });
    const ok = await fetch(`${base}/api/videos/v/downloads`, { headers: { Authorization: 'Bearer tok-1' } });
    assert.equal(ok.status, 200);
    const refused = await fetch(`${base}/api/videos/v/downloads`, { headers: { Authorization: 'Bearer pellux-test-token' } });
    assert.equal(refused.status, 401);
    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0);
    assert.ok(readdirSync(join(dataDir, 'objects')).length === 1, 'a given data folder is kept');
  } finally {
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test('without --data-dir the temp folder goes away on SIGINT, even with a stalled request open', async () => {
  const { child, base } = await launch(['--port', '0']);
  const { dataDir } = await (await fetch(`${base}/__control/config`)).json();
  assert.ok(existsSync(dataDir));
  await fetch(`${base}/__control/faults`, { method: 'POST', body: JSON.stringify({ route: 'downloads', action: { stall: true } }) });
  const stalled = fetch(`${base}/api/videos/v/downloads`).catch((error) => error);
  await new Promise((r) => setTimeout(r, 100));
  child.kill('SIGINT');
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
  assert.ok((await stalled) instanceof Error);
  assert.ok(!existsSync(dataDir));
});

test('bad options end the server with a message and exit code 2', async () => {
  for (const args of [['--port', 'x'], ['--token', ''], ['--link-ttl-ms', '-5'], ['--bogus']]) {
    const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    const [code] = await once(child, 'exit');
    assert.equal(code, 2, args.join(' '));
    assert.ok(err.length > 0);
  }
});
