// The two real processes of the integration test: the headless native host
// behind an `invoke` with the page's contract, and the local test platform.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { vi } from 'vitest';

const repo = resolve(new URL('.', import.meta.url).pathname, '../..');
// The host the tests drive: the one built here, unless PELLUX_HOST names another.
export const hostPath = process.env.PELLUX_HOST ?? join(repo, 'build/bin/pellux-host');

const STOP_WAIT_MS = 10000;

async function stopChild(child, signal) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  if (signal) child.kill(signal);
  const timer = setTimeout(() => child.kill('SIGKILL'), STOP_WAIT_MS);
  await exited;
  clearTimeout(timer);
}

// invoke(cmd, args) resolves with the command's result and rejects with its
// bare error value, as the page's shell does.
export function startHost(hostPath, dataHome) {
  const child = spawn(hostPath, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const pending = new Map();
  const events = [];
  let exited = false;
  // A call after the host died is answered as one in flight then; the pipe's
  // own failure is no test's.
  child.stdin.on('error', () => undefined);
  const eventListeners = new Set();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if ('event' in message) {
      events.push(message);
      for (const listener of eventListeners) listener(message);
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if ('error' in message) call.reject(message.error);
    else call.resolve(message.ok);
  });
  child.on('exit', () => {
    exited = true;
    for (const call of pending.values()) call.reject('native host exited');
    pending.clear();
  });
  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      if (exited) {
        reject('native host exited');
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  return {
    invoke,
    events,
    // Calls `listener` with every event from now on; answers the function that stops it.
    onEvent: (listener) => {
      eventListeners.add(listener);
      return () => eventListeners.delete(listener);
    },
    pid: child.pid,
    stop: async () => {
      child.stdin.end();
      await stopChild(child, null);
    },
    // Ends the host at once, as a crash or a power loss would: nothing of it
    // runs after this.
    kill: () => stopChild(child, 'SIGKILL'),
  };
}

export async function startPlatform(serverPath, args = []) {
  const child = spawn(process.execPath, [serverPath, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(() => {
      throw new Error('test platform exited before listening');
    }),
  ]);
  const match = /^listening 127\.0\.0\.1:(\d+)$/.exec(line);
  if (!match) throw new Error(`unexpected platform output: ${line}`);
  const baseUrl = `http://127.0.0.1:${match[1]}`;
  const control = async (method, path, body) => {
    const response = await fetch(`${baseUrl}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const type = response.headers.get('content-type') ?? '';
    return type.includes('json') ? response.json() : new Uint8Array(await response.arrayBuffer());
  };
  return { baseUrl, control, pid: child.pid, stop: () => stopChild(child, 'SIGTERM') };
}

// A test file's own folder (named from `prefix`), the test platform and the
// host over it, its data under `data`; the drivers' log lines are kept off
// the test output.
export async function startRig(prefix, platformArgs = []) {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  const platform = await startPlatform(join(repo, 'testing/platform/server.mjs'), platformArgs);
  const host = startHost(hostPath, join(dir, 'data'));
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  return { dir, platform, host };
}

// Ends what `startRig` started, as far as it got, and removes the folder.
export async function stopRig({ dir, platform, host }) {
  await host?.stop();
  await platform?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
}
