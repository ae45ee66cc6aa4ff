// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createSessionStore, type SessionStore } from "../../src/session";
import { startPlatform, type PlatformHandle } from "../transfers/support/platform";
import { MemoryStorage, vaultDouble, type VaultDouble } from "./support/session-doubles";

// The store's timers and the platform's clock move together on the test
// clock; the requests themselves travel for real.
let platform: PlatformHandle;

beforeAll(async () => {
  platform = await startPlatform({ now: () => Date.now(), device: { intervalSeconds: 5, expiresInSeconds: 20 } });
});

afterAll(async () => {
  await platform.stop();
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(async () => {
  vi.useRealTimers();
  await platform.control("POST", "/reset", { data: true });
});

interface Waiting {
  session: SessionStore;
  vault: VaultDouble;
  opened: string[];
  sent: string[];
  userCode: string;
}

async function waitingForApproval(): Promise<Waiting> {
  const vault = vaultDouble();
  const opened: string[] = [];
  const sent: string[] = [];
  const session = createSessionStore({
    fetch: (input, init) => {
      sent.push(new URL(input).pathname);
      return fetch(input, init);
    },
    invoke: vault.invoke,
    storage: new MemoryStorage({ pellux_api_url: platform.baseUrl }),
    hostApiUrl: () => null,
    openUrl: (url) => {
      opened.push(url);
      return Promise.resolve();
    },
  });
  await session.start();
  await session.startDeviceSignIn();
  expect(session.getSnapshot()).toMatchObject({ deviceSignInState: "waiting", secondsLeft: 20 });
  return { session, vault, opened, sent, userCode: session.getSnapshot().userCode };
}

const decide = (userCode: string, decision: "approve" | "deny") =>
  platform.control("POST", "/device", { userCode, decision });

async function stateAfter(session: SessionStore, ms: number, expected: string): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await vi.waitFor(() => {
    expect(session.getSnapshot().deviceSignInState).toBe(expected);
  });
}

describe("device sign-in against the platform", () => {
  it("opens the platform's activation page for the code", async () => {
    const { opened, userCode } = await waitingForApproval();
    expect(opened).toHaveLength(1);
    const page = await fetch(opened[0] ?? "");
    expect(page.status).toBe(200);
    expect(await page.text()).toContain(userCode);
  });

  it("signs in with the token once the code is approved, and stores it", async () => {
    const { session, vault, userCode } = await waitingForApproval();
    await stateAfter(session, 5000, "waiting");
    await decide(userCode, "approve");
    await stateAfter(session, 5000, "success");

    expect(session.getSnapshot().sessionToken).toBe(platform.token);
    await vi.waitFor(() => {
      expect(vault.stored()).toBe(platform.token);
    });
  });

  it("ends in error when the code is denied", async () => {
    const { session, userCode } = await waitingForApproval();
    await decide(userCode, "deny");
    await stateAfter(session, 5000, "error");
    expect(session.getSnapshot().sessionToken).toBe("");
  });

  it("ends as expired when nobody approves in time", async () => {
    const { session, sent } = await waitingForApproval();
    for (let polls = 0; polls < 4; polls += 1) await stateAfter(session, 5000, polls < 3 ? "waiting" : "expired");

    // Polls at 5, 10, 15 and 20 s; none once the code has expired.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sent.filter((path) => path === "/api/auth/device/token")).toHaveLength(4);
  });
});
