import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage, sessionHarness, type Reply, type SessionHarness } from "./support/session-doubles";

const codePath = "/api/auth/device/code";
const tokenPath = "/api/auth/device/token";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

async function signedOutHarness(apiUrl = "https://api.example.test"): Promise<SessionHarness> {
  const harness = sessionHarness({ storage: new MemoryStorage({ pellux_api_url: apiUrl }) });
  await harness.session.start();
  return harness;
}

function deviceCode(fields: Record<string, unknown> = {}): Reply {
  return { status: 200, body: { user_code: "WDJB-MJHT", device_code: "device-secret-1", ...fields } };
}

const pollCount = (harness: SessionHarness) => harness.api.requestsTo(tokenPath).length;
const state = (harness: SessionHarness) => harness.session.getSnapshot();

async function waiting(fields: Record<string, unknown> = {}, ...tokenReplies: Reply[]): Promise<SessionHarness> {
  const harness = await signedOutHarness();
  harness.api.script(codePath, deviceCode(fields));
  harness.api.script(tokenPath, ...tokenReplies);
  await harness.session.startDeviceSignIn();
  return harness;
}

describe("device sign-in: the code request", () => {
  it("asks without a credential and polls with the device code", async () => {
    const harness = await waiting({}, { status: 400, body: { error: "authorization_pending" } });
    await vi.advanceTimersByTimeAsync(5000);

    const [code] = harness.api.requestsTo(codePath);
    expect(code?.url).toBe("https://api.example.test/api/auth/device/code");
    expect(code?.method).toBe("POST");
    expect(code?.body).toEqual({ client_id: "pellux-downloader" });
    expect(code?.headers).not.toHaveProperty("Authorization");
    const [poll] = harness.api.requestsTo(tokenPath);
    expect(poll?.method).toBe("POST");
    expect(poll?.headers).toMatchObject({ Accept: "application/json", "Content-Type": "application/json" });
    expect(poll?.headers).not.toHaveProperty("Authorization");
    expect(poll?.body).toEqual({
      client_id: "pellux-downloader",
      grant_type: "urn:ietf:params:oauth:grant-type:device_code",
      device_code: "device-secret-1",
    });
  });

  it.each([
    { name: "no expiry and no interval", fields: {}, seconds: 600, intervalMs: 5000 },
    { name: "null expiry and interval", fields: { expires_in: null, interval: null }, seconds: 600, intervalMs: 5000 },
    { name: "an interval of 0", fields: { interval: 0 }, seconds: 600, intervalMs: 5000 },
    { name: "their own values", fields: { expires_in: 120, interval: 2 }, seconds: 120, intervalMs: 2000 },
  ])(
    "with $name counts down from $seconds s and polls every $intervalMs ms",
    async ({ fields, seconds, intervalMs }) => {
      const harness = await waiting(fields);
      expect(state(harness)).toMatchObject({
        deviceSignInState: "waiting",
        secondsLeft: seconds,
        userCode: "WDJB-MJHT",
      });

      await vi.advanceTimersByTimeAsync(intervalMs - 1);
      expect(pollCount(harness)).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(pollCount(harness)).toBe(1);
      await vi.advanceTimersByTimeAsync(intervalMs);
      expect(pollCount(harness)).toBe(2);
    },
  );

  it("puts the user code into the activation address encoded and opens it", async () => {
    const harness = await signedOutHarness("https://api.example.test");
    harness.api.script(codePath, { status: 200, body: { user_code: "AB&C D/#", device_code: "d" } });
    await harness.session.startDeviceSignIn();

    const expected = "https://example.test/activate?user_code=AB%26C%20D%2F%23&client_id=pellux-downloader";
    expect(state(harness).activationUrl).toBe(expected);
    expect(state(harness).userCode).toBe("AB&C D/#");
    expect(harness.opened).toEqual([expected]);
  });

  it.each([
    { name: "a status outside 2xx", reply: { status: 500, body: { error: "boom" } } },
    { name: "a body that is not JSON", reply: { status: 200, body: "<html>" } },
    { name: "an answer without a device code", reply: { status: 200, body: { user_code: "ABCD" } } },
    { name: "no network", reply: "no-network" as const },
  ])("ends in error after $name", async ({ reply }) => {
    const harness = await signedOutHarness();
    harness.api.script(codePath, reply);
    await harness.session.startDeviceSignIn();

    expect(state(harness).deviceSignInState).toBe("error");
    expect(harness.opened).toEqual([]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pollCount(harness)).toBe(0);
  });

  it("logs a refused code request with its status and status text", async () => {
    const harness = await signedOutHarness();
    harness.api.script(codePath, { status: 503, statusText: "Service Unavailable", body: { error: "busy" } });
    await harness.session.startDeviceSignIn();

    expect(console.error).toHaveBeenCalledWith(
      "%c[SignIn]",
      expect.any(String),
      "Failed to get device code:",
      503,
      "Service Unavailable",
    );
  });

  it("goes on waiting and polling when the browser cannot be opened", async () => {
    const harness = sessionHarness({ openUrl: () => Promise.reject("no browser") });
    await harness.session.start();
    harness.api.script(codePath, deviceCode());
    await harness.session.startDeviceSignIn();
    await vi.advanceTimersByTimeAsync(5000);

    expect(state(harness).deviceSignInState).toBe("waiting");
    expect(pollCount(harness)).toBe(1);
  });

  it("opens the activation page again on request", async () => {
    const harness = await waiting();
    harness.session.reopenActivationPage();
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.opened).toEqual([state(harness).activationUrl, state(harness).activationUrl]);
  });
});

describe("device sign-in: polling", () => {
  it.each([
    { name: "authorization_pending", reply: { status: 400, body: { error: "authorization_pending" } } },
    { name: "an unknown error code", reply: { status: 400, body: { error: "server_busy" } } },
    { name: "an error body that is not JSON", reply: { status: 502, body: "Bad gateway" } },
    { name: "a 2xx answer without a token", reply: { status: 200, body: {} } },
    { name: "a 2xx answer that is not JSON", reply: { status: 200, body: "oops" } },
    { name: "no network", reply: "no-network" as const },
  ])("keeps polling at the same pace after $name", async ({ reply }) => {
    const harness = await waiting({}, reply);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(pollCount(harness)).toBe(2);
    expect(state(harness).deviceSignInState).toBe("waiting");
  });

  it("moves the polls 5 s further apart for each slow_down", async () => {
    const slowDown: Reply = { status: 400, body: { error: "slow_down" } };
    const harness = await waiting({}, slowDown, slowDown);
    const startedAt = Date.now();

    const pollsAt = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(startedAt + ms - Date.now());
      return pollCount(harness);
    };
    expect(await pollsAt(5000)).toBe(1);
    expect(await pollsAt(14_999)).toBe(1);
    expect(await pollsAt(15_000)).toBe(2);
    expect(await pollsAt(29_999)).toBe(2);
    expect(await pollsAt(30_000)).toBe(3);
    expect(await pollsAt(45_000)).toBe(4);
  });

  it.each([
    { code: "expired_token", ends: "expired" },
    { code: "access_denied", ends: "error" },
  ])("stops both timers at $code and shows $ends", async ({ code, ends }) => {
    const harness = await waiting({}, { status: 400, body: { error: code } });
    await vi.advanceTimersByTimeAsync(5000);
    const secondsLeft = state(harness).secondsLeft;

    await vi.advanceTimersByTimeAsync(60_000);
    expect(state(harness)).toMatchObject({ deviceSignInState: ends, secondsLeft });
    expect(pollCount(harness)).toBe(1);
  });

  it("signs in with the first token, stores it and stops polling", async () => {
    const harness = await waiting({}, { status: 200, body: { access_token: "session-from-grant" } });
    await vi.advanceTimersByTimeAsync(5000);

    expect(state(harness)).toMatchObject({ sessionToken: "session-from-grant", deviceSignInState: "success" });
    expect(harness.vault.stored()).toBe("session-from-grant");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pollCount(harness)).toBe(1);
  });

  it("lets a poll answered after the token change nothing", async () => {
    // The first poll hangs; the second brings the token; then the first answers.
    const harness = await waiting({ interval: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    harness.api.script(tokenPath, { status: 200, body: { access_token: "first" } });
    await vi.advanceTimersByTimeAsync(1000);
    harness.api.release(tokenPath, { status: 400, body: { error: "access_denied" } });
    await vi.advanceTimersByTimeAsync(0);

    expect(state(harness)).toMatchObject({ sessionToken: "first", deviceSignInState: "success" });
  });
});

describe("device sign-in: the countdown", () => {
  it("counts whole seconds down to expiry, then stops both timers", async () => {
    const harness = await waiting({ expires_in: 3, interval: 10 });
    const shown: number[] = [];
    for (let tick = 0; tick < 3; tick += 1) {
      await vi.advanceTimersByTimeAsync(1000);
      shown.push(state(harness).secondsLeft);
    }

    expect(shown).toEqual([2, 1, 0]);
    expect(state(harness).deviceSignInState).toBe("expired");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pollCount(harness)).toBe(0);
  });
});

describe("device sign-in: ending an attempt", () => {
  it("cancel while waiting returns to idle, and the attempt never expires later", async () => {
    const harness = await waiting({ expires_in: 30 });
    harness.session.cancelDeviceSignIn();
    expect(state(harness).deviceSignInState).toBe("idle");

    await vi.advanceTimersByTimeAsync(120_000);
    expect(state(harness).deviceSignInState).toBe("idle");
    expect(pollCount(harness)).toBe(0);
  });

  it("cancel while the code is requested ends the attempt: its late answer shows nothing and opens nothing", async () => {
    const harness = await signedOutHarness();
    const started = harness.session.startDeviceSignIn();
    expect(state(harness).deviceSignInState).toBe("generating");
    harness.session.cancelDeviceSignIn();
    harness.api.release(codePath, deviceCode());
    await started;

    expect(state(harness)).toMatchObject({ deviceSignInState: "idle", userCode: "", activationUrl: "" });
    expect(harness.opened).toEqual([]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pollCount(harness)).toBe(0);
  });

  it("a second attempt leaves only its own polling and countdown running", async () => {
    const harness = await waiting({ expires_in: 20 });
    await vi.advanceTimersByTimeAsync(5000);
    harness.api.script(codePath, {
      status: 200,
      body: { user_code: "SECOND", device_code: "device-2", expires_in: 600 },
    });
    await harness.session.startDeviceSignIn();
    const pollsBefore = pollCount(harness);

    await vi.advanceTimersByTimeAsync(30_000);
    const laterPolls = harness.api.requestsTo(tokenPath).slice(pollsBefore);
    expect(laterPolls.map((poll) => (poll.body as { device_code: string }).device_code)).toEqual(
      Array<string>(6).fill("device-2"),
    );
    expect(state(harness)).toMatchObject({ deviceSignInState: "waiting", userCode: "SECOND", secondsLeft: 570 });
  });
});
