import { inspect } from "node:util";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { createSessionStore } from "../../src/session";
import { FetchDouble, vaultDouble } from "./support/session-doubles";

const pastedToken = "pasted-token-SECRET-1";
const grantedToken = "granted-token-SECRET-2";
const deviceCode = "device-code-SECRET-3";
const legacyToken = "legacy-token-SECRET-4";
const secrets = [pastedToken, grantedToken, deviceCode, legacyToken];

const consoleMethods = ["log", "info", "warn", "error", "debug", "trace"] as const;
let printed: unknown[][] = [];
let stored: MockInstance<Storage["setItem"]>;

beforeEach(() => {
  vi.useFakeTimers();
  printed = [];
  for (const method of consoleMethods) {
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => {
      printed.push(args);
    });
  }
  localStorage.clear();
  // Calls through: what is written stays readable.
  stored = vi.spyOn(Storage.prototype, "setItem");
});

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

// The JSON reader quotes the first 10 characters of a text it cannot read:
// a leak can be that short.
function leaks(): string[] {
  const seen = [...printed, ...stored.mock.calls].map((args) => inspect(args, { depth: 8 }));
  seen.push(...Object.keys(localStorage).map((key) => `${key}=${localStorage.getItem(key) ?? ""}`));
  return secrets.filter((secret) => seen.some((text) => text.includes(secret.slice(0, 10))));
}

// Every failure the sign-in meets on the way logs something; none of it may
// carry a secret.
function storeWithEverythingFailing(api: FetchDouble) {
  return createSessionStore({
    fetch: api.fetch,
    invoke: vaultDouble({ loadFails: true, storeFails: true }).invoke,
    storage: localStorage,
    hostApiUrl: () => "https://api.example.test",
    openUrl: () => Promise.reject(new Error("no browser")),
  });
}

describe("secrets during sign-in", () => {
  it("a legacy token moved at start, then a pasted token, reach neither console nor storage", async () => {
    localStorage.setItem("pellux_session_token", legacyToken);
    stored.mockClear();
    const api = new FetchDouble();
    api.script("/api/user/profile", { status: 401 }, "no-network", { status: 200 });
    const session = storeWithEverythingFailing(api);
    await session.start();
    expect(session.getSnapshot().sessionToken).toBe(legacyToken);
    await session.signOut("user");

    for (let attempt = 0; attempt < 3; attempt += 1) await session.loginWithToken(pastedToken);
    expect(session.getSnapshot().sessionToken).toBe(pastedToken);
    await session.signOut("unauthorized");

    expect(printed.length).toBeGreaterThan(0);
    expect(leaks()).toEqual([]);
  });

  it("a device grant with a bare token for an answer on the way reaches neither console nor storage", async () => {
    const api = new FetchDouble();
    api.script("/api/auth/device/code", {
      status: 200,
      body: { user_code: "ABCD-EFGH", device_code: deviceCode, interval: 1 },
    });
    api.script(
      "/api/auth/device/token",
      { status: 400, body: { error: "authorization_pending" } },
      { status: 400, body: { error: "unexpected" } },
      { status: 200, body: grantedToken },
      "no-network",
      { status: 200, body: { access_token: grantedToken } },
    );
    const session = storeWithEverythingFailing(api);
    await session.start();
    await session.startDeviceSignIn();
    await vi.advanceTimersByTimeAsync(5000);
    expect(session.getSnapshot()).toMatchObject({ deviceSignInState: "success", sessionToken: grantedToken });
    await session.signOut("user");

    expect(printed.length).toBeGreaterThan(5);
    expect(leaks()).toEqual([]);
  });
});
