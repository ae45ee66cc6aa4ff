// The local platform: the API and the storage service on one HTTP server on
// 127.0.0.1, with scriptable faults and a request log. Each API area is a
// module under routes/ with a register(router) function.
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bearerCheck, fail, rejectUnauthorized } from './api.mjs';
import { Exchange, sleep } from './exchange.mjs';
import { FaultTable } from './faults.mjs';
import { RequestLog } from './request-log.mjs';
import { Router } from './router.mjs';
import { Signer } from './signing.mjs';
import { Store } from './store.mjs';
import { DeviceGrants } from './device-grant.mjs';
import { KeptState } from './kept-state.mjs';
import { Library } from './library.mjs';
import { seedLibrary } from './demo-data.mjs';
import * as auth from '../routes/auth.mjs';
import * as chunkedUpload from '../routes/chunked-upload.mjs';
import * as control from '../routes/control.mjs';
import * as downloads from '../routes/downloads.mjs';
import * as library from '../routes/library.mjs';
import * as media from '../routes/media.mjs';
import * as storage from '../routes/storage.mjs';
import * as videos from '../routes/videos.mjs';

export const DEFAULT_TOKEN = 'pellux-test-token';
export const DEFAULT_ORIGINS = ['pellux://localhost'];
const ROUTE_MODULES = [auth, library, videos, downloads, chunkedUpload, storage, media, control];

const CORS_METHODS = 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS';
const CORS_HEADERS = 'Authorization, Content-Type, Range';
const CORS_EXPOSED = 'ETag, Content-Length, Content-Range, Accept-Ranges';
const READ_ONLY_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

export class Platform {
  // `seed`: the library made by lib/demo-data.mjs (null: an empty one).
  // `processingMs`: how long a completed upload stays PROCESSING (null:
  // until the control API says otherwise). `device`: the device grant's
  // {intervalSeconds, expiresInSeconds, autoApproveMs}. `clearData`: empty the
  // data folder at start. `keepData`: keep the library, the uploads, the
  // tokens and the signing key in the data folder from one run to the next
  // (the token is then the kept one unless one is given). `now`: the clock of
  // the library and the grants.
  constructor({
    dataDir = null,
    token,
    origins = DEFAULT_ORIGINS,
    b2Style = false,
    linkTtlMs = 3600000,
    seed = null,
    processingMs = null,
    device = {},
    clearData = false,
    keepData = false,
    now = Date.now,
  } = {}) {
    this.givenDataDir = dataDir;
    this.token = token ?? (keepData ? null : DEFAULT_TOKEN);
    // Further accounts, each with its own token and profile, over the same
    // library; and tokens the API refuses although it knows them.
    this.accounts = new Map();
    this.refused = new Set();
    this.origins = new Set(origins);
    this.config = { b2Style, linkTtlMs, processingMs, forgetCompletedUploads: false };
    this.seed = seed;
    this.clearData = clearData;
    this.keepData = keepData;
    this.now = now;
    this.grants = new DeviceGrants({ now, ...device });
    this.signer = new Signer();
    this.faults = new FaultTable();
    this.log = new RequestLog();
    this.held = new Set();
    this.router = new Router();
    for (const module of ROUTE_MODULES) module.register(this.router, this);
    this.server = createServer((req, res) => this.handle(req, res));
    // Timing belongs to the tests: no server-side request time limit.
    this.server.requestTimeout = 0;
    this.server.headersTimeout = 60000;
    this.server.keepAliveTimeout = 30000;
    this.baseUrl = null;
  }

  async start(port = 0) {
    this.dataDir = this.givenDataDir ?? (await mkdtemp(join(tmpdir(), 'pellux-platform-')));
    this.store = new Store(this.dataDir);
    if (this.givenDataDir) await this.store.lock();
    if (this.clearData) await this.store.clear();
    else await this.store.init();
    this.library = new Library({ store: this.store, now: this.now });
    this.kept = this.keepData ? new KeptState(this) : null;
    const restored = this.kept && !this.clearData && (await this.kept.restore());
    if (!restored) this.fillLibrary(this.seed);
    // A platform that keeps its data makes its token once and keeps it with them.
    this.token ??= `demo-${randomBytes(18).toString('base64url')}`;
    await this.kept?.save();
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
    this.baseUrl = `http://127.0.0.1:${this.port}`;
    return this;
  }

  async stop() {
    this.releaseHeld();
    this.server.closeAllConnections?.();
    await new Promise((resolve) => this.server.close(() => resolve()));
    await this.kept?.save();
    if (!this.givenDataDir && this.dataDir) await rm(this.dataDir, { recursive: true, force: true });
    else await this.store?.unlock();
  }

  // Back to the data of the start: no uploads, no codes, and the library of
  // `seed` (the start's seed when null).
  async resetData(seed = null) {
    await this.store.clear();
    this.library.clear();
    this.grants.clear();
    this.fillLibrary(seed ?? this.seed);
  }

  // Without a seed, one workspace, so that projects can be made through the API.
  fillLibrary(seed) {
    if (seed === null) this.library.addWorkspace({ id: 'ws_local', name: 'Local Workspace' });
    else seedLibrary(this.library, this.store, seed);
  }

  // An answer that may report a change waits until the change is kept.
  async beforeAnswer(ex) {
    if (this.kept && !READ_ONLY_METHODS.has(ex.method)) await this.kept.save();
  }

  releaseHeld() {
    for (const socket of this.held) socket.destroy();
    this.held.clear();
  }

  publicConfig() {
    return { ...this.config, baseUrl: this.baseUrl, dataDir: this.dataDir, origins: [...this.origins] };
  }

  corsHeaders(ex) {
    const origin = ex.header('origin');
    if (!origin || !this.origins.has(origin)) return;
    ex.setHeader('Access-Control-Allow-Origin', origin);
    ex.setHeader('Vary', 'Origin');
    ex.setHeader('Access-Control-Expose-Headers', CORS_EXPOSED);
  }

  preflight(ex) {
    const origin = ex.header('origin');
    ex.entry.route = 'preflight';
    if (!origin || !this.origins.has(origin)) return ex.sendBuffer(403, { Vary: 'Origin' }, Buffer.alloc(0));
    return ex.sendBuffer(
      204,
      {
        'Access-Control-Allow-Origin': origin,
        'Access-Control-Allow-Methods': CORS_METHODS,
        'Access-Control-Allow-Headers': ex.header('access-control-request-headers') || CORS_HEADERS,
        'Access-Control-Max-Age': '600',
        Vary: 'Origin',
      },
      Buffer.alloc(0),
    );
  }

  async handle(req, res) {
    const ex = new Exchange(req, res, this);
    try {
      await this.dispatch(ex);
    } catch (error) {
      process.stderr.write(`[platform] ${ex.method} ${ex.path} failed: ${error?.stack ?? error}\n`);
      if (!res.headersSent && !ex.closed) await fail(ex, 500, 'Internal server error').catch(() => {});
      else res.destroy();
    }
  }

  async dispatch(ex) {
    const found = this.router.match(ex.method, ex.path);
    if (ex.method === 'OPTIONS' && !found?.route) return this.preflight(ex);
    this.corsHeaders(ex);
    if (!found) return this.unknown(ex, 404, 'Not found');
    if (found.methodMismatch) return this.unknown(ex, 405, 'Method not allowed');
    const { route, params } = found;
    this.library.settle();
    ex.entry.route = route.name;
    ex.entry.params = params;
    if (route.area === 'control') this.log.drop(ex.entry);
    else {
      ex.fault = this.faults.take({ route: route.name, method: ex.method, path: ex.path, params });
      if (ex.fault) {
        ex.entry.fault = ex.fault;
        if (await this.applyFault(ex, route)) return;
      }
    }
    if (route.auth) {
      const { verdict, user } = this.authenticate(ex);
      ex.entry.auth = verdict;
      if (verdict !== 'ok') {
        await ex.discardBody();
        return rejectUnauthorized(ex, verdict);
      }
      ex.user = user;
    }
    return route.handler(ex, params, this);
  }

  // Adds an account with a token of its own (or gives the token another
  // profile): `{token, id, displayName?, email?}`.
  addAccount({ token, id, displayName = id, email = `${id}@example.com` }) {
    this.accounts.set(token, { id, displayName, email });
  }

  // A refused token answers 401 as an unknown one does, until it is allowed again.
  refuseToken(token, refused = true) {
    if (refused) this.refused.add(token);
    else this.refused.delete(token);
  }

  // The verdict on the request's Bearer token, and whose profile it opens.
  authenticate(ex) {
    const tokens = [[this.token, this.library.user], ...this.accounts.entries()];
    let verdict = 'bad';
    for (const [token, user] of tokens) {
      verdict = bearerCheck(ex, token);
      if (verdict === 'missing') break;
      if (verdict === 'ok') return this.refused.has(token) ? { verdict: 'bad' } : { verdict, user };
    }
    return { verdict };
  }

  async unknown(ex, status, error) {
    await ex.discardBody();
    if (ex.path.startsWith('/storage/'))
      return ex.xml(status, status === 404 ? 'NoSuchKey' : 'MethodNotAllowed', error);
    return fail(ex, status, error);
  }

  // The parts of a fault that act before the route: a delay, a stall, a set
  // answer. Answers true when the request has been dealt with. Cuts, link
  // expiry and throttling act inside the route.
  async applyFault(ex, route) {
    const action = ex.fault;
    if (action.delayMs) await sleep(action.delayMs);
    if (ex.closed) return true;
    if (action.stall && action.cutAfterBytes === undefined) {
      await ex.hang();
      return true;
    }
    const storageRoute = route.area === 'storage';
    if (action.busy503) {
      await ex.discardBody();
      if (storageRoute) await ex.xml(503, 'SlowDown', 'Please reduce your request rate.', { 'Retry-After': '1' });
      else await ex.json(503, { success: false, error: 'Service Unavailable' }, { 'Retry-After': '1' });
      return true;
    }
    // With `afterRoute` the route does its work first and only its answer is
    // replaced (Exchange.json): an answer that hides what was done.
    if (action.status !== undefined && !action.afterRoute) {
      await ex.discardBody();
      const headers = action.headers ?? {};
      if (action.body === undefined) {
        if (storageRoute)
          await ex.xml(action.status, storageCode(action.status), `Injected failure (${action.status})`, headers);
        else await ex.json(action.status, { success: false, error: `Injected failure (${action.status})` }, headers);
      } else if (typeof action.body === 'string') {
        await ex.sendBuffer(
          action.status,
          { 'Content-Type': 'text/plain; charset=utf-8', ...headers },
          Buffer.from(action.body),
        );
      } else {
        await ex.json(action.status, action.body, headers);
      }
      return true;
    }
    return false;
  }
}

function storageCode(status) {
  return (
    { 400: 'InvalidRequest', 403: 'AccessDenied', 404: 'NoSuchKey', 500: 'InternalError', 503: 'ServiceUnavailable' }[
      status
    ] ?? 'InternalError'
  );
}
