import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage, sessionHarness, vaultDouble, type Reply } from "./support/session-doubles";

const profilePath = "/api/user/profile";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("signing in with a pasted token", () => {
  it.each<{ name: string; input: string; reply?: Reply; shows: string | null; sent?: string }>([
    { name: "a blank token", input: "   ", shows: "Enter a token" },
    {
      name: "a token with surrounding spaces",
      input: "  tok-1 \n",
      reply: { status: 200 },
      shows: null,
      sent: "tok-1",
    },
    { name: "any 2xx answer", input: "tok-1", reply: { status: 204, body: "" }, shows: null, sent: "tok-1" },
    {
      name: "a 401 answer",
      input: "tok-1",
      reply: { status: 401 },
      shows: "Invalid token — check and try again",
      sent: "tok-1",
    },
    {
      name: "a 503 answer",
      input: "tok-1",
      reply: { status: 503 },
      shows: "Server error (503) — try again",
      sent: "tok-1",
    },
    {
      name: "no network",
      input: "tok-1",
      reply: "no-network",
      shows: "Cannot reach server — check API URL",
      sent: "tok-1",
    },
  ])("$name", async ({ input, reply, shows, sent }) => {
    const harness = sessionHarness();
    await harness.session.start();
    if (reply) harness.api.script(profilePath, reply);

    expect(await harness.session.loginWithToken(input)).toBe(shows);

    const requests = harness.api.requestsTo(profilePath);
    expect(requests.map((request) => request.headers.Authorization)).toEqual(sent ? [`Bearer ${sent}`] : []);
    const signedIn = shows === null;
    expect(harness.session.getSnapshot().sessionToken).toBe(signedIn ? sent : "");
    await vi.waitFor(() => {
      expect(harness.vault.stored()).toBe(signedIn ? sent : null);
    });
  });

  it.each([
    {
      name: "the host's address",
      host: "https://api.host.test",
      stored: "https://api.stored.test",
      asks: "https://api.host.test",
    },
    { name: "the stored address", host: null, stored: "https://api.stored.test", asks: "https://api.stored.test" },
    { name: "the built-in address", host: null, stored: "", asks: "https://api.pellux.app" },
  ])("asks $name, read at each attempt", async ({ host, stored, asks }) => {
    const storage = new MemoryStorage();
    const harness = sessionHarness({ storage, hostApiUrl: host });
    await harness.session.start();
    storage.values.set("pellux_api_url", stored);
    harness.api.script(profilePath, { status: 200 });

    await harness.session.loginWithToken("tok");
    expect(harness.api.requestsTo(profilePath)[0]?.url).toBe(`${asks}/api/user/profile`);
  });

  it("signs in even when the token cannot be stored", async () => {
    const harness = sessionHarness({ vault: vaultDouble({ storeFails: true }) });
    await harness.session.start();
    harness.api.script(profilePath, { status: 200 });

    expect(await harness.session.loginWithToken("tok")).toBeNull();
    expect(harness.session.getSnapshot().sessionToken).toBe("tok");
  });

  it("hands the signed-in token to the page's API client", async () => {
    const harness = sessionHarness({ hostApiUrl: "https://api.host.test" });
    await harness.session.start();
    harness.api.script(profilePath, { status: 200 });
    await harness.session.loginWithToken("tok");
    harness.api.script("/api/workspaces", { status: 200, body: { data: [] } });

    await harness.session.api.request("GET", "/api/workspaces");
    const [request] = harness.api.requestsTo("/api/workspaces");
    expect(request?.url).toBe("https://api.host.test/api/workspaces");
    expect(request?.headers.Authorization).toBe("Bearer tok");
  });
});
