// Sign-in through the device authorization grant (RFC 8628): the two calls
// the application makes, without a token, and the activation page a person
// opens in a browser to approve or deny a code.
import { DEVICE_GRANT_TYPE } from '../lib/device-grant.mjs';
import { escapeXml } from '../lib/exchange.mjs';
import { isText } from '../lib/api.mjs';

const MAX_FORM = 4096;

// OAuth answers are bare JSON objects (RFC 6749, section 5.2), not the
// API's envelope.
const oauthError = (ex, error, status = 400) => ex.json(status, { error }, { 'Cache-Control': 'no-store' });

// The device code is a credential: the request log keeps the body without it.
async function grantBody(ex) {
  const { value, error, gone } = await ex.readJson();
  if (gone) return null;
  if (error || value === null || typeof value !== 'object' || Array.isArray(value)) {
    await oauthError(ex, 'invalid_request');
    return null;
  }
  if ('device_code' in value) ex.entry.body = { ...value, device_code: '[redacted]' };
  return value;
}

async function deviceCode(ex, _params, platform) {
  const body = await grantBody(ex);
  if (!body) return;
  if (!isText(body.client_id)) return oauthError(ex, 'invalid_request');
  const grant = platform.grants.issue(body.client_id);
  const activate = `${platform.baseUrl}/activate`;
  const query = new URLSearchParams({ user_code: grant.userCode, client_id: grant.clientId });
  return ex.json(200, {
    device_code: grant.deviceCode,
    user_code: grant.userCode,
    verification_uri: activate,
    verification_uri_complete: `${activate}?${query}`,
    expires_in: Math.round((grant.expiresAt - grant.issuedAt) / 1000),
    interval: grant.intervalSeconds,
  });
}

async function deviceToken(ex, _params, platform) {
  const body = await grantBody(ex);
  if (!body) return;
  if (body.grant_type !== DEVICE_GRANT_TYPE) return oauthError(ex, 'unsupported_grant_type');
  if (!isText(body.device_code) || !isText(body.client_id)) return oauthError(ex, 'invalid_request');
  const { error } = platform.grants.poll(body.device_code, body.client_id);
  if (error) return oauthError(ex, error);
  return ex.json(200, { access_token: platform.token, token_type: 'Bearer' }, { 'Cache-Control': 'no-store' });
}

const STATE_TEXT = {
  pending: 'Approve this code to sign in Pellux Desktop.',
  approved: 'Approved. You can return to Pellux Desktop.',
  used: 'Approved. You can return to Pellux Desktop.',
  denied: 'Denied. Pellux Desktop was not signed in.',
  expired: 'This code has expired. Start the sign-in again in the application.',
};

function page(userCode, grant) {
  const code = escapeXml(userCode);
  let text = grant ? STATE_TEXT[grant.state] : 'No sign-in is waiting for this code.';
  if (grant?.state === 'pending' && grant.approveAt !== null)
    text += ' This demo platform also approves it by itself in a few seconds.';
  const buttons =
    grant?.state === 'pending'
      ? `<form method="post" action="/activate"><input type="hidden" name="user_code" value="${code}">` +
        '<button name="decision" value="approve">Approve</button> <button name="decision" value="deny">Deny</button></form>'
      : '';
  return (
    '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Pellux sign-in</title>' +
    '<style>body{font-family:sans-serif;max-width:32rem;margin:4rem auto;text-align:center}' +
    '.code{font:bold 2rem monospace;letter-spacing:.3rem;margin:1.5rem 0}button{font-size:1rem;padding:.5rem 1.5rem}</style>' +
    `</head><body><h1>Sign in to Pellux</h1><div class="code">${code}</div><p>${escapeXml(text)}</p>${buttons}</body></html>`
  );
}

function sendPage(ex, status, html) {
  return ex.sendBuffer(
    status,
    {
      'Content-Type': 'text/html; charset=utf-8',
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
      'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'",
    },
    Buffer.from(html),
  );
}

function activationPage(ex, _params, platform) {
  const userCode = ex.query.get('user_code') ?? '';
  const grant = platform.grants.byUserCode(userCode);
  return sendPage(ex, grant ? 200 : 404, page(userCode, grant));
}

async function readForm(ex) {
  const chunks = [];
  let size = 0;
  try {
    for await (const chunk of ex.req) {
      size += chunk.length;
      if (size > MAX_FORM) return null;
      chunks.push(chunk);
    }
  } catch {
    return null;
  }
  return new URLSearchParams(Buffer.concat(chunks).toString('utf8'));
}

async function activationDecision(ex, _params, platform) {
  const form = await readForm(ex);
  if (!form) return sendPage(ex, 400, page('', null));
  const userCode = form.get('user_code') ?? '';
  const decision = form.get('decision');
  if (decision === 'approve' || decision === 'deny') platform.grants.decide(userCode, decision === 'approve');
  const grant = platform.grants.byUserCode(userCode);
  return sendPage(ex, grant ? 200 : 404, page(userCode, grant));
}

export function register(router) {
  router
    .add('POST', '/api/auth/device/code', 'device-code', deviceCode)
    .add('POST', '/api/auth/device/token', 'device-token', deviceToken)
    .add('GET', '/activate', 'activate', activationPage, { area: 'web' })
    .add('POST', '/activate', 'activate-decision', activationDecision, { area: 'web' });
}
