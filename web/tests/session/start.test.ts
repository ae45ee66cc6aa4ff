import { beforeEach, describe, expect, it, vi } from "vitest";
import { webBaseUrlOf } from "../../src/session/api-base";
import { MemoryStorage, sessionHarness, storedSession, vaultDouble } from "./support/session-doubles";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("the API base at start", () => {
  it.each([
    {
      name: "the host's value wins",
      host: "https://api.host.test",
      stored: "https://api.stored.test",
      apiUrl: "https://api.host.test",
    },
    {
      name: "the stored key without a host value",
      host: "",
      stored: "https://api.stored.test",
      apiUrl: "https://api.stored.test",
    },
    { name: "the built-in base without either", host: null, stored: "", apiUrl: "https://api.pellux.app" },
  ])("$name", async ({ host, stored, apiUrl }) => {
    const harness = sessionHarness({ hostApiUrl: host, storage: new MemoryStorage({ pellux_api_url: stored }) });
    await harness.session.start();
    expect(harness.session.getSnapshot().apiUrl).toBe(apiUrl);
  });

  it("is read once: a later change of the key leaves it", async () => {
    const storage = new MemoryStorage({ pellux_api_url: "https://api.first.test" });
    const harness = sessionHarness({ storage });
    await harness.session.start();
    storage.values.set("pellux_api_url", "https://api.second.test");
    await harness.session.start();
    expect(harness.session.getSnapshot()).toMatchObject({
      apiUrl: "https://api.first.test",
      webBaseUrl: "https://first.test",
    });
  });

  it.each([
    ["https://api.pellux.app", "https://pellux.app"],
    ["http://api.localhost:8080", "https://localhost:8080"],
    ["https://staging.pellux.app", "https://staging.pellux.app"],
    ["https://apis.pellux.app", "https://apis.pellux.app"],
    ["http://127.0.0.1:4000", "http://127.0.0.1:4000"],
  ])("the web address of %s is %s", (apiUrl, webBaseUrl) => {
    expect(webBaseUrlOf(apiUrl)).toBe(webBaseUrl);
  });
});

describe("the stored token at start", () => {
  it("is not loaded before start, and is loaded with the answer", async () => {
    const harness = sessionHarness({ vault: vaultDouble({ stored: "kept" }) });
    expect(harness.session.getSnapshot()).toMatchObject({ sessionToken: "", tokenLoaded: false });
    const seen: [string, boolean][] = [];
    harness.session.subscribe(() => {
      const { sessionToken, tokenLoaded } = harness.session.getSnapshot();
      seen.push([sessionToken, tokenLoaded]);
    });

    await harness.session.start();
    // The token and the loaded mark change together: nobody sees the form flash up.
    expect(seen.filter(([, loaded]) => loaded)).toEqual([["kept", true]]);
    expect(seen.some(([token, loaded]) => token === "" && loaded)).toBe(false);
  });

  it.each([
    // The stored token wins, and the one left in the clear goes all the same.
    {
      name: "a stored token",
      vault: { stored: storedSession("kept") },
      legacy: "old",
      token: "kept",
      legacyLeft: null,
    },
    {
      name: "a stored token and an empty key",
      vault: { stored: storedSession("kept") },
      legacy: "",
      token: "kept",
      legacyLeft: null,
    },
    { name: "no token anywhere", vault: {}, legacy: null, token: "", legacyLeft: null },
    {
      name: "a failing load and no legacy token",
      vault: { loadFails: true },
      legacy: null,
      token: "",
      legacyLeft: null,
    },
  ])("with $name signs in as $token", async ({ vault, legacy, token, legacyLeft }) => {
    const storage = new MemoryStorage(legacy === null ? {} : { pellux_session_token: legacy });
    const harness = sessionHarness({ vault: vaultDouble(vault), storage });
    await harness.session.start();

    expect(harness.session.getSnapshot()).toMatchObject({ sessionToken: token, tokenLoaded: true });
    expect(storage.getItem("pellux_session_token")).toBe(legacyLeft);
    expect(harness.vault.calls.filter((call) => call.cmd === "store_session_token")).toEqual([]);
  });

  it.each([
    { name: "no stored token", vault: {} },
    { name: "a failing load", vault: { loadFails: true } },
  ])("with $name moves a legacy token into the credential store and removes the key", async ({ vault }) => {
    const storage = new MemoryStorage({ pellux_session_token: "legacy-token" });
    const harness = sessionHarness({ vault: vaultDouble(vault), storage });
    await harness.session.start();

    expect(harness.session.getSnapshot()).toMatchObject({ sessionToken: "legacy-token", tokenLoaded: true });
    expect(storage.getItem("pellux_session_token")).toBeNull();
    await vi.waitFor(() => {
      expect(harness.vault.stored()).toBe("legacy-token");
    });
    expect(harness.vault.calls.map((call) => call.cmd)).toEqual(["load_session_token", "store_session_token"]);
  });

  it("keeps the user signed in when the legacy token cannot be stored", async () => {
    const storage = new MemoryStorage({ pellux_session_token: "legacy-token" });
    const harness = sessionHarness({ vault: vaultDouble({ storeFails: true }), storage });
    await harness.session.start();

    expect(harness.session.getSnapshot().sessionToken).toBe("legacy-token");
    expect(storage.getItem("pellux_session_token")).toBeNull();
  });
});

describe("whose the stored token is", () => {
  it("is kept beside the token once the platform said, and known again at the next start", async () => {
    const vault = vaultDouble();
    const first = sessionHarness({ vault });
    await first.session.start();
    first.api.script("/api/user/profile", { status: 200 });
    await first.session.loginWithToken("tok-a");
    const { sessionKey } = first.session.getSnapshot();
    expect(sessionKey).not.toBe("");
    expect(first.session.getSnapshot().accountId).toBe("");
    // An answer about a token no longer signed in is not kept.
    first.session.rememberAccount("tok-old", "acct-old");
    first.session.rememberAccount("tok-a", "acct-a");
    await vi.waitFor(() => {
      expect(vault.record()).toEqual({ token: "tok-a", sessionKey, accountId: "acct-a" });
    });

    const next = sessionHarness({ vault });
    await next.session.start();
    expect(next.session.getSnapshot()).toMatchObject({ sessionToken: "tok-a", sessionKey, accountId: "acct-a" });
    // A new sign-in is nobody's until the platform says, with a key of its own.
    await next.session.signOut("user");
    next.api.script("/api/user/profile", { status: 200 });
    await next.session.loginWithToken("tok-b");
    expect(next.session.getSnapshot()).toMatchObject({ sessionToken: "tok-b", accountId: "" });
    expect(next.session.getSnapshot().sessionKey).not.toBe(sessionKey);
  });

  it("gives a token stored bare by an earlier version a key, once", async () => {
    const vault = vaultDouble({ stored: "bare-token" });
    const harness = sessionHarness({ vault });
    await harness.session.start();
    const { sessionKey } = harness.session.getSnapshot();
    expect(harness.session.getSnapshot()).toMatchObject({ sessionToken: "bare-token", accountId: "" });
    await vi.waitFor(() => {
      expect(vault.record()).toEqual({ token: "bare-token", sessionKey });
    });
    await sessionHarness({ vault }).session.start();
    expect(vault.storedTokens()).toEqual(["bare-token"]);
  });
});
