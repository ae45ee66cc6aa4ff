#!/usr/bin/env node
// Starts the local platform: node testing/platform/server.mjs --port 0
// Prints one line "listening 127.0.0.1:<port>" once it accepts requests;
// with --demo a line "demo token: <token>" follows.
import { homedir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { DEFAULT_ORIGINS, Platform } from './lib/platform.mjs';

// The demo's values for the options that have one of their own.
const DEMO = { seed: '1', 'processing-ms': '4000', 'auto-approve-ms': '3000' };

function demoDataDir() {
  const cache = process.env.XDG_CACHE_HOME || join(homedir(), '.cache');
  return join(cache, 'pellux-demo-platform');
}

function number(values, name, { integer = true, min = 0 } = {}) {
  const text = values[name];
  if (text === undefined) return null;
  const value = Number(text);
  const fits = integer ? Number.isSafeInteger(value) : Number.isFinite(value);
  if (text.trim() === '' || !fits || value < min) throw new Error(`bad --${name} ${text}`);
  return value;
}

function options() {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '0' },
      'data-dir': { type: 'string' },
      token: { type: 'string' },
      origin: { type: 'string', multiple: true },
      'b2-style': { type: 'boolean', default: false },
      'link-ttl-ms': { type: 'string', default: '3600000' },
      demo: { type: 'boolean', default: false },
      fresh: { type: 'boolean', default: false },
      seed: { type: 'string' },
      'processing-ms': { type: 'string' },
      'device-interval': { type: 'string', default: '5' },
      'device-expires': { type: 'string', default: '600' },
      'auto-approve-ms': { type: 'string' },
    },
  });
  const demo = values.demo;
  if (values.fresh && !demo) throw new Error('--fresh goes with --demo');
  if (demo) for (const [name, value] of Object.entries(DEMO)) values[name] ??= value;
  const port = number(values, 'port');
  if (port > 65535) throw new Error(`bad --port ${values.port}`);
  const linkTtlMs = number(values, 'link-ttl-ms', { min: 1 });
  if (values.token === '') throw new Error('--token must not be empty');
  if (values.token !== undefined && !/^[\x21-\x7e]+$/.test(values.token))
    throw new Error('--token takes printable ASCII only');
  return {
    demo,
    port,
    dataDir: values['data-dir'] ?? (demo ? demoDataDir() : null),
    // A demo platform is reachable by every local process: its token is a
    // random one, made with its data and kept with it.
    token: values.token,
    origins: values.origin ?? DEFAULT_ORIGINS,
    b2Style: values['b2-style'],
    linkTtlMs,
    seed: number(values, 'seed'),
    processingMs: number(values, 'processing-ms'),
    device: {
      intervalSeconds: number(values, 'device-interval', { integer: false, min: 0.01 }),
      expiresInSeconds: number(values, 'device-expires', { integer: false }),
      autoApproveMs: number(values, 'auto-approve-ms'),
    },
    // The demo keeps its library, uploads and token from one run to the next,
    // so that transfers resume after a restart; --fresh starts it anew.
    keepData: demo,
    clearData: values.fresh,
  };
}

let settings;
try {
  settings = options();
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exit(2);
}

const platform = new Platform(settings);
try {
  await platform.start(settings.port);
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
}
process.stdout.write(`listening 127.0.0.1:${platform.port}\n`);
if (settings.demo) process.stdout.write(`demo token: ${platform.token}\n`);

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await platform.stop();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
