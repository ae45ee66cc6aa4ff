import { beforeEach, describe, expect, it, vi } from "vitest";
import { typedInvoke } from "../../src/shell";
import { deferred, MemoryStorage, sessionHarness, vaultDouble, type SessionHarness } from "./support/session-doubles";

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

async function signedIn(options: Parameters<typeof sessionHarness>[0] = {}): Promise<SessionHarness> {
  const harness = sessionHarness({
    vault: vaultDouble({ stored: "tok" }),
    storage: new MemoryStorage({ pellux_workspace_id: "ws-1" }),
    ...options,
  });
  await harness.session.start();
  return harness;
}

describe("signing out", () => {
  it("awaits every handler in registration order before the token clears", async () => {
    const harness = await signedIn();
    const steps: string[] = [];
    const handler = (name: string) => async (reason: string) => {
      await Promise.resolve();
      steps.push(`${name}:${reason}:${harness.session.getSnapshot().sessionToken}`);
    };
    harness.session.onSignOut(handler("queue"));
    harness.session.onSignOut(handler("library"));

    await harness.session.signOut("unauthorized");
    expect(steps).toEqual(["queue:unauthorized:tok", "library:unauthorized:tok"]);
    expect(harness.session.getSnapshot().sessionToken).toBe("");
  });

  it("runs the other handlers and signs out when one throws", async () => {
    const harness = await signedIn();
    const ran: string[] = [];
    harness.session.onSignOut(() => {
      throw new Error("pause failed");
    });
    harness.session.onSignOut(() => Promise.reject(new Error("save failed")));
    harness.session.onSignOut(() => {
      ran.push("last");
    });

    await harness.session.signOut("user");
    expect(ran).toEqual(["last"]);
    expect(harness.session.getSnapshot().sessionToken).toBe("");
  });

  it("stops calling a handler once it unsubscribed", async () => {
    const harness = await signedIn();
    const handler = vi.fn();
    const unsubscribe = harness.session.onSignOut(handler);
    unsubscribe();
    await harness.session.signOut("user");
    expect(handler).not.toHaveBeenCalled();
  });

  it("stores the empty token and removes the workspace id", async () => {
    const harness = await signedIn();
    await harness.session.signOut("user");

    expect(harness.vault.calls.at(-1)).toEqual({ cmd: "store_session_token", args: { token: "" } });
    expect(harness.vault.stored()).toBeNull();
    expect(harness.storage.getItem("pellux_workspace_id")).toBeNull();
  });

  it("signs out even when the empty token cannot be stored", async () => {
    const harness = await signedIn({ vault: vaultDouble({ stored: "tok", storeFails: true }) });
    await harness.session.signOut("user");
    expect(harness.session.getSnapshot().sessionToken).toBe("");
  });

  it("after a device sign-in shows the token form, not the code", async () => {
    const harness = await signedIn({ vault: vaultDouble() });
    harness.api.script("/api/auth/device/code", {
      status: 200,
      body: { user_code: "ABCD", device_code: "d", interval: 1 },
    });
    harness.api.script("/api/auth/device/token", { status: 200, body: { access_token: "granted" } });
    vi.useFakeTimers();
    try {
      await harness.session.startDeviceSignIn();
      await vi.advanceTimersByTimeAsync(1000);
      expect(harness.session.getSnapshot().deviceSignInState).toBe("success");

      await harness.session.signOut("user");
    } finally {
      vi.useRealTimers();
    }
    expect(harness.session.getSnapshot()).toMatchObject({ sessionToken: "", deviceSignInState: "idle", userCode: "" });
  });

  it("joins a sign-out that is already running instead of running the handlers twice", async () => {
    const harness = await signedIn();
    const held = deferred();
    const handler = vi.fn(() => held.promise);
    harness.session.onSignOut(handler);

    const byUser = harness.session.signOut("user");
    const by401 = harness.session.signOut("unauthorized");
    held.resolve();
    await Promise.all([byUser, by401]);
    expect(handler).toHaveBeenCalledTimes(1);

    await harness.session.signOut("user");
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it("does not send the empty token before the sign-in's write has answered", async () => {
    // Each command is its own native task: sent together, they could land in either order.
    const sent: string[] = [];
    const firstWrite = deferred<null>();
    const invoke = (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "load_session_token") return Promise.resolve(null);
      const stored = args?.token as string;
      sent.push(stored === "" ? "" : (JSON.parse(stored) as { token: string }).token);
      return sent.length === 1 ? firstWrite.promise : Promise.resolve(null);
    };
    const harness = sessionHarness({
      vault: {
        invoke: typedInvoke(invoke),
        calls: [],
        stored: () => null,
        record: () => null,
        storedTokens: () => sent,
      },
    });
    await harness.session.start();
    harness.api.script("/api/user/profile", { status: 200 });
    await harness.session.loginWithToken("fresh");

    const signingOut = harness.session.signOut("user");
    await Promise.resolve();
    expect(sent).toEqual(["fresh"]);
    firstWrite.resolve(null);
    await signingOut;
    expect(sent).toEqual(["fresh", ""]);
  });
});
