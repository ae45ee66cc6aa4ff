import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { launchServer as launch, SERVER } from '../support/harness.mjs';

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
    const refused = await fetch(`${base}/api/videos/v/downloads`, {
      headers: { Authorization: 'Bearer pellux-test-token' },
    });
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
  await fetch(`${base}/__control/faults`, {
    method: 'POST',
    body: JSON.stringify({ route: 'downloads', action: { stall: true } }),
  });
  const stalled = fetch(`${base}/api/videos/v/downloads`).catch((error) => error);
  await new Promise((r) => setTimeout(r, 100));
  child.kill('SIGINT');
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
  assert.ok((await stalled) instanceof Error);
  assert.ok(!existsSync(dataDir));
});

test('bad options end the server with a message and exit code 2', async () => {
  const bad = [
    ['--port', 'x'],
    ['--token', ''],
    ['--link-ttl-ms', '-5'],
    ['--bogus'],
    ['--device-interval', '0'],
    ['--processing-ms', 'soon'],
    ['--seed', '-1'],
    ['--fresh'],
  ];
  for (const args of bad) {
    const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    const [code] = await once(child, 'exit');
    assert.equal(code, 2, args.join(' '));
    assert.ok(err.length > 0);
  }
});

test('--demo prints its token after the listening line, one per data folder, seeds the library and keeps its data under the cache', async () => {
  const cache = mkdtempSync(join(tmpdir(), 'platform-cache-'));
  const other = mkdtempSync(join(tmpdir(), 'platform-demo-'));
  const runs = [];
  try {
    runs.push(await launch(['--demo'], { lines: 2, env: { ...process.env, XDG_CACHE_HOME: cache } }));
    runs.push(await launch(['--demo', '--data-dir', other], { lines: 2 }));
    runs.push(await launch(['--demo', '--data-dir', join(other, 'given'), '--token', 'chosen-1'], { lines: 2 }));
    const tokens = runs.map((r) => /^demo token: (\S+)$/.exec(r.printed[1])?.[1]);
    assert.match(tokens[0], /^demo-[\w-]{20,}$/);
    assert.notEqual(tokens[0], tokens[1]);
    assert.equal(tokens[2], 'chosen-1');
    const [first] = runs;
    const config = await (await fetch(`${first.base}/__control/config`)).json();
    assert.equal(config.dataDir, join(cache, 'pellux-demo-platform'));
    assert.equal(config.processingMs, 4000);
    const spaces = await fetch(`${first.base}/api/workspaces`, {
      headers: { Authorization: `Bearer ${tokens[0]}`, Origin: 'pellux://localhost' },
    });
    assert.equal(spaces.headers.get('access-control-allow-origin'), 'pellux://localhost');
    assert.equal((await spaces.json()).data.length, 2);
  } finally {
    for (const { child } of runs) child.kill('SIGTERM');
    await Promise.all(runs.map(({ child }) => once(child, 'exit')));
    rmSync(cache, { recursive: true, force: true });
    rmSync(other, { recursive: true, force: true });
  }
});
