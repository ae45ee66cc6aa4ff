// Presigned storage links: an HMAC over the method, the path and the expiry
// time, keyed by a random secret made per process (or kept with the
// platform's data), so links never outlive the server's data. As with real
// S3 stores, a link serves the one method it was signed for: a HEAD of a GET
// link is refused.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

export class Signer {
  constructor(key = randomBytes(32)) {
    this.key = key;
  }

  signature(method, pathname, expiresMs) {
    return createHmac('sha256', this.key).update(`${method}\n${pathname}\n${expiresMs}`).digest('hex');
  }

  // Query string for a `method` link to `pathname` that expires at `expiresMs`.
  query(method, pathname, expiresMs, extra = {}) {
    const params = new URLSearchParams({ 'X-Expires': String(expiresMs), ...extra });
    params.set('X-Signature', this.signature(method, pathname, expiresMs));
    return params.toString();
  }

  // 'ok', 'expired' or 'bad' for a `method` request. The signature is checked
  // before the expiry so a forged link never learns whether its time would
  // have passed.
  verify(method, pathname, searchParams, nowMs = Date.now()) {
    const expiresText = searchParams.get('X-Expires') ?? '';
    const given = searchParams.get('X-Signature') ?? '';
    if (!/^\d{1,16}$/.test(expiresText) || !/^[0-9a-f]{64}$/.test(given)) return 'bad';
    const expected = Buffer.from(this.signature(method, pathname, Number(expiresText)), 'hex');
    if (!timingSafeEqual(expected, Buffer.from(given, 'hex'))) return 'bad';
    return Number(expiresText) <= nowMs ? 'expired' : 'ok';
  }
}
