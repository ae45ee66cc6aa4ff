// The device authorization grant (RFC 8628) as the platform plays it: codes
// wait for an approval given on the activation page, through the control
// API, or by themselves after a set time (the demo). Time comes from the
// platform's clock, so tests move it instead of waiting.
import { randomBytes, randomInt } from 'node:crypto';

// Letters that cannot be misread or spell words (RFC 8628, section 6.1).
const USER_CODE_LETTERS = 'BCDFGHJKLMNPQRSTVWXZ';
const USER_CODE_LENGTH = 8;
// Polls come from a timer on the other side; a little early is still on time.
const POLL_TOLERANCE = 0.8;
const SLOW_DOWN_STEP_S = 5;

export const DEVICE_GRANT_TYPE = 'urn:ietf:params:oauth:grant-type:device_code';

function normaliseUserCode(text) {
  return String(text ?? '')
    .toUpperCase()
    .replace(/[\s-]/g, '');
}

export class DeviceGrants {
  // intervalSeconds may be a fraction (tests); autoApproveMs null means never.
  constructor({ now, intervalSeconds = 5, expiresInSeconds = 600, autoApproveMs = null }) {
    this.now = now;
    this.settings = { intervalSeconds, expiresInSeconds, autoApproveMs };
    this.byDevice = new Map();
    this.byUser = new Map();
  }

  clear() {
    this.byDevice.clear();
    this.byUser.clear();
  }

  issue(clientId) {
    this.forgetExpired();
    let userCode;
    do {
      userCode = Array.from(
        { length: USER_CODE_LENGTH },
        () => USER_CODE_LETTERS[randomInt(USER_CODE_LETTERS.length)],
      ).join('');
    } while (this.byUser.has(userCode));
    const issuedAt = this.now();
    const { intervalSeconds, expiresInSeconds, autoApproveMs } = this.settings;
    const grant = {
      userCode,
      deviceCode: randomBytes(24).toString('base64url'),
      clientId,
      state: 'pending',
      issuedAt,
      expiresAt: issuedAt + expiresInSeconds * 1000,
      approveAt: autoApproveMs === null ? null : issuedAt + autoApproveMs,
      intervalSeconds,
      lastPollAt: null,
    };
    this.byDevice.set(grant.deviceCode, grant);
    this.byUser.set(userCode, grant);
    return grant;
  }

  // The grant with its state brought up to the clock: expiry first, then a
  // due automatic approval.
  current(grant) {
    if (!grant) return null;
    const now = this.now();
    if (grant.state === 'pending' && grant.approveAt !== null && now >= grant.approveAt && now < grant.expiresAt) {
      grant.state = 'approved';
    }
    if ((grant.state === 'pending' || grant.state === 'approved') && now >= grant.expiresAt) grant.state = 'expired';
    return grant;
  }

  byUserCode(text) {
    return this.current(this.byUser.get(normaliseUserCode(text)));
  }

  // Approves or denies a pending code; answers the grant, or null when there
  // is no such code or it can no longer be decided.
  decide(userCode, approve) {
    const grant = this.byUserCode(userCode);
    if (!grant || grant.state !== 'pending') return null;
    grant.state = approve ? 'approved' : 'denied';
    return grant;
  }

  // One poll of the token endpoint: {token: true} once approved (the code is
  // then used up), else {error} with an RFC 8628 error code.
  poll(deviceCode, clientId) {
    const grant = this.current(this.byDevice.get(deviceCode));
    if (!grant || grant.clientId !== clientId || grant.state === 'used') return { error: 'invalid_grant' };
    const now = this.now();
    const early = grant.lastPollAt !== null && now - grant.lastPollAt < grant.intervalSeconds * 1000 * POLL_TOLERANCE;
    grant.lastPollAt = now;
    if (grant.state === 'expired') return { error: 'expired_token' };
    if (grant.state === 'denied') return { error: 'access_denied' };
    if (grant.state === 'pending') {
      if (!early) return { error: 'authorization_pending' };
      grant.intervalSeconds += SLOW_DOWN_STEP_S;
      return { error: 'slow_down' };
    }
    grant.state = 'used';
    return { token: true };
  }

  // Codes long past their expiry go, so a stream of code requests cannot
  // grow the tables without end.
  forgetExpired() {
    const before = this.now() - 60000;
    for (const grant of this.byDevice.values()) {
      if (grant.expiresAt >= before) continue;
      this.byDevice.delete(grant.deviceCode);
      this.byUser.delete(grant.userCode);
    }
  }

  list() {
    return [...this.byDevice.values()].map((g) => {
      const { userCode, clientId, state, issuedAt, expiresAt, intervalSeconds } = this.current(g);
      return { userCode, clientId, state, issuedAt, expiresAt, intervalSeconds };
    });
  }
}
