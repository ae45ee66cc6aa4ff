#!/usr/bin/env node
// Starts the local platform: node testing/platform/server.mjs --port 0
// Prints one line "listening 127.0.0.1:<port>" once it accepts requests.
import { parseArgs } from 'node:util';
import { DEFAULT_ORIGINS, DEFAULT_TOKEN, Platform } from './lib/platform.mjs';

function options() {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '0' },
      'data-dir': { type: 'string' },
      token: { type: 'string', default: DEFAULT_TOKEN },
      origin: { type: 'string', multiple: true },
      'b2-style': { type: 'boolean', default: false },
      'link-ttl-ms': { type: 'string', default: '3600000' },
    },
  });
  const port = Number(values.port);
  const linkTtlMs = Number(values['link-ttl-ms']);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad --port ${values.port}`);
  if (!Number.isSafeInteger(linkTtlMs) || linkTtlMs <= 0) throw new Error(`bad --link-ttl-ms ${values['link-ttl-ms']}`);
  if (values.token === '') throw new Error('--token must not be empty');
  return {
    port,
    dataDir: values['data-dir'] ?? null,
    token: values.token,
    origins: values.origin ?? DEFAULT_ORIGINS,
    b2Style: values['b2-style'],
    linkTtlMs,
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
await platform.start(settings.port);
process.stdout.write(`listening 127.0.0.1:${platform.port}\n`);

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await platform.stop();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
