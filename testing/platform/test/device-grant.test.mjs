import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { DEVICE_GRANT_TYPE } from '../lib/device-grant.mjs';
import { TOKEN, startPlatform } from '../support/harness.mjs';

const CLIENT = 'pellux-downloader';
let h;
let clock;
before(async () => {
  clock = 1_000_000;
  h = await startPlatform({ now: () => clock, device: { intervalSeconds: 2, expiresInSeconds: 60 } });
});
after(() => h.stop());
beforeEach(() => h.control('POST', '/reset', { data: true }));

const requestCode = () => h.api('POST', '/auth/device/code', { client_id: CLIENT }, { token: null });
const poll = (deviceCode, extra = {}) =>
  h.api(
    'POST',
    '/auth/device/token',
    { client_id: CLIENT, grant_type: DEVICE_GRANT_TYPE, device_code: deviceCode, ...extra },
    { token: null },
  );

// Polls once, on time, and answers the status with the error code or token.
async function pollOnTime(code) {
  clock += 2000;
  const res = await poll(code.device_code);
  return [res.status, res.json.error ?? res.json.access_token];
}

test('a code is issued without a token, in the OAuth form', async () => {
  const res = await requestCode();
  assert.equal(res.status, 200);
  const { user_code, device_code, expires_in, interval, verification_uri_complete } = res.json;
  assert.match(user_code, /^[BCDFGHJKLMNPQRSTVWXZ]{8}$/);
  assert.ok(device_code.length >= 32);
  assert.equal(expires_in, 60);
  assert.equal(interval, 2);
  assert.equal(verification_uri_complete, `${h.base}/activate?user_code=${user_code}&client_id=${CLIENT}`);
  assert.equal((await h.api('POST', '/auth/device/code', {}, { token: null })).json.error, 'invalid_request');
});

// [how the code is decided, what the polls answer after it]
const outcomes = [
  [
    'control approve',
    (c) => h.control('POST', '/device', { userCode: c.user_code, decision: 'approve' }),
    [200, TOKEN],
  ],
  [
    'control deny',
    (c) => h.control('POST', '/device', { userCode: c.user_code, decision: 'deny' }),
    [400, 'access_denied'],
  ],
  ['the Approve button', (c) => activationPost(c.user_code.toLowerCase(), 'approve'), [200, TOKEN]],
  ['the Deny button', (c) => activationPost(c.user_code, 'deny'), [400, 'access_denied']],
  ['nothing until expiry', () => (clock += 60000), [400, 'expired_token']],
];

function activationPost(userCode, decision) {
  return fetch(`${h.base}/activate`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ user_code: userCode, decision }),
  });
}

for (const [name, decide, after] of outcomes) {
  test(`pending, then ${name}`, async () => {
    const code = (await requestCode()).json;
    assert.deepEqual(await pollOnTime(code), [400, 'authorization_pending']);
    await decide(code);
    assert.deepEqual(await pollOnTime(code), after);
  });
}

test('a token is issued once; the code is used up after it', async () => {
  const code = (await requestCode()).json;
  await h.control('POST', '/device', { userCode: code.user_code, decision: 'approve' });
  const first = await poll(code.device_code);
  assert.deepEqual(first.json, { access_token: TOKEN, token_type: 'Bearer' });
  assert.equal((await h.api('GET', '/user/profile', undefined, { token: first.json.access_token })).status, 200);
  assert.deepEqual(await pollOnTime(code), [400, 'invalid_grant']);
  const again = await h.control('POST', '/device', { userCode: code.user_code, decision: 'deny' });
  assert.equal(again.status, 409);
});

test('polling faster than the interval answers slow_down and widens the interval by 5 s', async () => {
  const code = (await requestCode()).json;
  assert.deepEqual(await pollOnTime(code), [400, 'authorization_pending']);
  clock += 500;
  assert.equal((await poll(code.device_code)).json.error, 'slow_down');
  clock += 2000;
  assert.equal((await poll(code.device_code)).json.error, 'slow_down', '2 s is now too soon');
  clock += 12000;
  assert.equal((await poll(code.device_code)).json.error, 'authorization_pending');
});

// [body change, error]
const badPolls = [
  [{ grant_type: 'password' }, 'unsupported_grant_type'],
  [{ client_id: 'someone-else' }, 'invalid_grant'],
  [{ device_code: 'not-a-code' }, 'invalid_grant'],
  [{ device_code: 7 }, 'invalid_request'],
];
for (const [change, error] of badPolls) {
  test(`a poll with ${JSON.stringify(change)} answers ${error}`, async () => {
    const code = (await requestCode()).json;
    const res = await poll(code.device_code, change);
    assert.equal(res.status, 400);
    assert.deepEqual(res.json, { error });
  });
}

test('the request log keeps the device code out', async () => {
  const code = (await requestCode()).json;
  await poll(code.device_code);
  const { entries } = (await h.control('GET', '/log')).json;
  const entry = entries.find((e) => e.route === 'device-token');
  assert.equal(entry.body.device_code, '[redacted]');
  assert.ok(!JSON.stringify(entries).includes(code.device_code));
});

test('the activation page shows the code, escapes what it is given and offers the buttons while pending', async () => {
  const code = (await requestCode()).json;
  const page = await fetch(`${h.base}/activate?user_code=${code.user_code}&client_id=${CLIENT}`);
  assert.equal(page.status, 200);
  assert.match(page.headers.get('content-type'), /^text\/html/);
  const html = await page.text();
  assert.ok(html.includes(`>${code.user_code}<`));
  assert.match(html, /value="approve">Approve</);
  assert.match(html, /value="deny">Deny</);
  const hostile = '<img src=x onerror=alert(1)>"\'&';
  const unknown = await fetch(`${h.base}/activate?${new URLSearchParams({ user_code: hostile })}`);
  assert.equal(unknown.status, 404);
  const text = await unknown.text();
  assert.ok(!text.includes('<img'));
  assert.ok(text.includes('&lt;img src=x onerror=alert(1)&gt;&quot;&apos;&amp;'));
  assert.ok(!text.includes('<form'));
});

test('with automatic approval a code turns approved by itself after the set time', async () => {
  let now = 5_000_000;
  const demo = await startPlatform({ now: () => now, device: { intervalSeconds: 1, autoApproveMs: 3000 } });
  try {
    const code = (await demo.api('POST', '/auth/device/code', { client_id: CLIENT }, { token: null })).json;
    const tokenPoll = () =>
      demo.api(
        'POST',
        '/auth/device/token',
        { client_id: CLIENT, grant_type: DEVICE_GRANT_TYPE, device_code: code.device_code },
        { token: null },
      );
    now += 2900;
    assert.equal((await tokenPoll()).json.error, 'authorization_pending');
    now += 1000;
    assert.equal((await tokenPoll()).json.access_token, TOKEN);
  } finally {
    await demo.stop();
  }
});
