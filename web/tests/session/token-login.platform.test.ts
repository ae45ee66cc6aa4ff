// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createSessionStore, type SessionStore } from "../../src/session";
import { startPlatform, type PlatformHandle } from "../transfers/support/platform";
import { MemoryStorage, vaultDouble, type VaultDouble } from "./support/session-doubles";

let platform: PlatformHandle;

beforeAll(async () => {
  platform = await startPlatform();
});

afterAll(async () => {
  await platform.stop();
});

afterEach(async () => {
  await platform.control("POST", "/reset");
});

async function signedOutAt(apiUrl: string): Promise<{ session: SessionStore; vault: VaultDouble }> {
  const vault = vaultDouble();
  const session = createSessionStore({
    fetch: (input, init) => fetch(input, init),
    invoke: vault.invoke,
    storage: new MemoryStorage({ pellux_api_url: apiUrl }),
    hostApiUrl: () => null,
    openUrl: () => Promise.resolve(),
  });
  await session.start();
  return { session, vault };
}

describe("the token form against the platform", () => {
  it("signs in with the platform's token, trimmed, and stores it", async () => {
    const { session, vault } = await signedOutAt(platform.baseUrl);

    expect(await session.loginWithToken(` ${platform.token}\n`)).toBeNull();
    expect(session.getSnapshot().sessionToken).toBe(platform.token);
    await vi.waitFor(() => {
      expect(vault.stored()).toBe(platform.token);
    });
    const checks = (await platform.log()).filter((entry) => entry.route === "profile");
    expect(checks.map((entry) => entry.status)).toEqual([200]);
  });

  it.each([
    { name: "a wrong token", token: "not-the-token", fault: null, shows: "Invalid token — check and try again" },
    {
      name: "a busy server",
      token: null,
      fault: { route: "profile", action: { status: 503 } },
      shows: "Server error (503) — try again",
    },
  ])("with $name shows the failure and stores nothing", async ({ token, fault, shows }) => {
    if (fault) await platform.addFault(fault);
    const { session, vault } = await signedOutAt(platform.baseUrl);

    expect(await session.loginWithToken(token ?? platform.token)).toBe(shows);
    expect(session.getSnapshot().sessionToken).toBe("");
    expect(vault.calls.filter((call) => call.cmd === "store_session_token")).toEqual([]);
  });

  it("says the server cannot be reached when nothing listens", async () => {
    const gone = await startPlatform();
    await gone.stop();
    const { session } = await signedOutAt(gone.baseUrl);

    expect(await session.loginWithToken(platform.token)).toBe("Cannot reach server — check API URL");
  });
});
