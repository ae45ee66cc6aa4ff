import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage, sessionHarness, type SessionHarness } from "./support/session-doubles";

const codePath = "/api/auth/device/code";
const tokenPath = "/api/auth/device/token";
const profilePath = "/api/user/profile";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

async function signedOut(): Promise<SessionHarness> {
  const harness = sessionHarness({ storage: new MemoryStorage({ pellux_api_url: "https://api.example.test" }) });
  await harness.session.start();
  return harness;
}

// A device attempt waiting for approval, polled every second.
async function deviceWaiting(harness: SessionHarness): Promise<void> {
  harness.api.script(codePath, { status: 200, body: { user_code: "ABCD", device_code: "dc", interval: 1 } });
  await harness.session.startDeviceSignIn();
  expect(harness.session.getSnapshot().deviceSignInState).toBe("waiting");
}

const token = (harness: SessionHarness) => harness.session.getSnapshot().sessionToken;

describe("the two ways of signing in", () => {
  it("a token sign-in ends a running device attempt: no more polls, and its approval replaces nothing", async () => {
    const harness = await signedOut();
    await deviceWaiting(harness);
    harness.api.script(profilePath, { status: 200 });
    expect(await harness.session.loginWithToken("pasted")).toBeNull();
    expect(token(harness)).toBe("pasted");

    // The browser tab is approved later, perhaps for another account.
    harness.api.script(tokenPath, { status: 200, body: { access_token: "from-browser" } });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(harness.api.requestsTo(tokenPath)).toHaveLength(0);
    expect(token(harness)).toBe("pasted");
    expect(harness.vault.stored()).toBe("pasted");
  });

  it("a token check answered after a device sign-in changes nothing", async () => {
    const harness = await signedOut();
    const check = harness.session.loginWithToken("pasted");
    await deviceWaiting(harness);
    harness.api.script(tokenPath, { status: 200, body: { access_token: "from-browser" } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(token(harness)).toBe("from-browser");

    harness.api.release(profilePath, { status: 200 });
    expect(await check).toBeNull();
    expect(token(harness)).toBe("from-browser");
    await vi.waitFor(() => {
      expect(harness.vault.stored()).toBe("from-browser");
    });
  });

  it.each([
    { name: "accepted", reply: { status: 200 } },
    { name: "refused", reply: { status: 401 } },
  ])("an older token check $name after a newer one signed in changes nothing", async ({ reply }) => {
    const harness = await signedOut();
    const older = harness.session.loginWithToken("older");
    // The newer check is answered first.
    harness.api.script(profilePath, { status: 200 });
    expect(await harness.session.loginWithToken("newer")).toBeNull();

    harness.api.release(profilePath, reply);
    expect(await older).toBeNull();
    expect(token(harness)).toBe("newer");
  });

  it("a token check for text the form no longer holds signs nothing in and shows nothing", async () => {
    const harness = await signedOut();
    const check = harness.session.loginWithToken("typed-over", () => false);
    harness.api.release(profilePath, { status: 200 });
    expect(await check).toBeNull();
    expect(token(harness)).toBe("");
    expect(harness.vault.calls.filter((call) => call.cmd === "store_session_token")).toEqual([]);
  });

  it("a token check answered after a sign-out changes nothing", async () => {
    const harness = await signedOut();
    const check = harness.session.loginWithToken("late");
    await harness.session.signOut("user");
    harness.api.release(profilePath, { status: 200 });
    expect(await check).toBeNull();
    expect(token(harness)).toBe("");
  });
});
