// One request and its answer. Every way of answering goes through here so a
// fault (delay, cut after N bytes, stall, throttle) applies to any route.

const JSON_BODY_LIMIT = 1024 * 1024;
const PIECE = 256 * 1024;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Exchange {
  constructor(req, res, platform) {
    this.req = req;
    this.res = res;
    this.platform = platform;
    this.method = req.method;
    // Prefixing (not resolving) keeps a path like "//x" a path, not a host.
    let url;
    try {
      url = new URL(`http://127.0.0.1${req.url.startsWith('/') ? req.url : `/${req.url}`}`);
    } catch {
      url = new URL('http://127.0.0.1/');
    }
    this.url = url;
    this.path = url.pathname;
    this.query = url.searchParams;
    this.fault = null;
    this.closed = false;
    this.entry = platform.log.start({
      method: this.method,
      path: this.path,
      route: null,
      range: req.headers.range,
      origin: req.headers.origin,
      requestBytes: 0,
      responseBytes: 0,
      fault: null,
    });
    // A client that goes away mid-request is normal here; the route notices
    // through `closed` or a failed read, never through an unhandled error.
    req.on('error', () => {});
    res.on('error', () => {});
    res.on('close', () => {
      this.closed = true;
      if (this.entry.outcome === 'open') this.entry.outcome = res.writableFinished ? 'finished' : 'closed';
    });
    res.on('finish', () => {
      if (this.entry.outcome === 'open' || this.entry.outcome === 'closed') this.entry.outcome = 'finished';
    });
  }

  header(name) {
    return this.req.headers[name.toLowerCase()];
  }

  setHeader(name, value) {
    if (!this.res.headersSent) this.res.setHeader(name, value);
  }

  // {value}, {error, status} (the API answers these with 400/413), or {gone}
  // when the client went away before its body arrived.
  async readJson() {
    const chunks = [];
    let size = 0;
    try {
      for await (const chunk of this.req) {
        size += chunk.length;
        if (size > JSON_BODY_LIMIT) return { error: 'Request body too large', status: 413 };
        chunks.push(chunk);
      }
    } catch {
      return { gone: true };
    }
    this.entry.requestBytes = size;
    const text = Buffer.concat(chunks).toString('utf8');
    if (text.trim() === '') return { value: {} };
    try {
      const value = JSON.parse(text);
      this.entry.body = value;
      return { value };
    } catch {
      return { error: 'Invalid JSON body', status: 400 };
    }
  }

  // Drains and counts a body the route does not want, so keep-alive works.
  async discardBody() {
    try {
      for await (const chunk of this.req) this.entry.requestBytes += chunk.length;
    } catch {
      // The client went away; nothing is answered then.
    }
  }

  json(status, payload, headers = {}) {
    const after = this.fault?.afterRoute === true ? this.fault : null;
    if (after) {
      status = after.status;
      payload = after.body ?? { success: false, error: `Injected failure (${after.status})` };
      headers = { ...headers, ...after.headers };
    }
    const body = Buffer.from(typeof payload === 'string' ? payload : JSON.stringify(payload));
    return this.sendBuffer(status, { 'Content-Type': 'application/json; charset=utf-8', ...headers }, body);
  }

  // The storage's error document, in the form S3-compatible services use.
  xml(status, code, message, headers = {}) {
    const text =
      '<?xml version="1.0" encoding="UTF-8"?>\n' +
      `<Error><Code>${escapeXml(code)}</Code><Message>${escapeXml(message)}</Message>` +
      `<RequestId>${this.entry.seq}</RequestId></Error>`;
    return this.sendBuffer(status, { 'Content-Type': 'application/xml', ...headers }, Buffer.from(text));
  }

  async sendBuffer(status, headers, buffer, { head = false } = {}) {
    const pieces = function* () {
      for (let at = 0; at < buffer.length; at += PIECE) yield buffer.subarray(at, at + PIECE);
    };
    return this.sendBody(
      status,
      { ...headers, 'Content-Length': String(buffer.length) },
      buffer.length,
      head ? [] : pieces(),
    );
  }

  // Streams bytes [start, end] (inclusive) from the reader that `openReader`
  // makes (lib/readers.mjs), opened only when there is a body to send.
  async sendRange(status, headers, openReader, start, end, { head = false } = {}) {
    const length = end >= start ? end - start + 1 : 0;
    const allHeaders = { ...headers, 'Content-Length': String(length) };
    if (head || length === 0) return this.sendBody(status, allHeaders, 0, []);
    const reader = await openReader();
    try {
      const pieces = async function* () {
        let at = start;
        while (at <= end) {
          const piece = await reader.read(at, Math.min(PIECE, end - at + 1));
          if (piece.length === 0) return;
          yield piece;
          at += piece.length;
        }
      };
      await this.sendBody(status, allHeaders, length, pieces());
    } finally {
      await reader.close();
    }
  }

  async sendBody(status, headers, length, pieces) {
    await this.platform.beforeAnswer(this);
    if (this.closed) return;
    const { cutAfterBytes, stall, throttleBytesPerSec } = this.fault ?? {};
    const cutAt = cutAfterBytes !== undefined && cutAfterBytes < length ? cutAfterBytes : null;
    this.entry.status = status;
    this.res.writeHead(status, headers);
    if (cutAt === 0) return this.cut(stall);
    let sent = 0;
    const startedAt = Date.now();
    // Throttled bodies go out in slices of about 50 ms each, each slice sent
    // only when the rate allows it.
    const slice = throttleBytesPerSec ? Math.max(1, Math.floor(throttleBytesPerSec / 20)) : Infinity;
    for await (const whole of pieces) {
      for (let at = 0; at < whole.length; at += slice) {
        if (this.closed) return;
        let piece = slice === Infinity ? whole : whole.subarray(at, at + slice);
        if (cutAt !== null && sent + piece.length >= cutAt) piece = piece.subarray(0, cutAt - sent);
        if (throttleBytesPerSec) {
          const due = startedAt + ((sent + piece.length) / throttleBytesPerSec) * 1000;
          if (due > Date.now()) await sleep(due - Date.now());
          if (this.closed) return;
        }
        await this.write(piece);
        sent += piece.length;
        this.entry.responseBytes = sent;
        if (cutAt !== null && sent >= cutAt) return this.cut(stall);
      }
    }
    if (!this.closed) this.res.end();
  }

  // Waits for the socket to take more when its buffer is full, or for the
  // client to go away; both listeners go in either case.
  async write(piece) {
    if (this.res.write(piece)) return;
    await new Promise((resolve) => {
      const done = () => {
        this.res.off('drain', done);
        this.res.off('close', done);
        resolve();
      };
      this.res.on('drain', done);
      this.res.on('close', done);
    });
  }

  // Ends the connection mid-answer: a stall keeps it open and silent until the
  // client gives up or the server stops; otherwise the socket closes after
  // the bytes already written.
  async cut(stall) {
    this.entry.outcome = stall ? 'stalled' : 'cut';
    if (stall) return this.hang();
    const socket = this.req.socket;
    await new Promise((resolve) => this.res.write('', resolve));
    socket.destroySoon();
  }

  // Never answers. The platform destroys held sockets on reset and on stop.
  hang() {
    if (this.entry.outcome === 'open') this.entry.outcome = 'stalled';
    const socket = this.req.socket;
    this.platform.held.add(socket);
    socket.once('close', () => this.platform.held.delete(socket));
    return new Promise((resolve) => socket.once('close', resolve));
  }
}

export function escapeXml(text) {
  return String(text).replace(
    /[<>&'"]/g,
    (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' })[c],
  );
}
