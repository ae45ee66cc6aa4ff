import { afterEach, describe, expect, it, vi } from "vitest";
import { composeStores } from "../../src/app/composition";
import { apiUrl, FetchDouble } from "../library/support/fetch-double";
import { installFakeBridge, removeFakeBridge } from "../shell/fakeBridge";

afterEach(() => {
  removeFakeBridge();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("the stores as the page builds them", () => {
  it("keep the account the platform names beside the stored token, and not the fallback user", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    localStorage.setItem("pellux_api_url", apiUrl);
    const stored = JSON.stringify({ token: "token-1", sessionKey: "key-1" });
    const bridge = installFakeBridge({
      load_session_token: () => stored,
      store_session_token: () => null,
      get_download_state: () => ({}),
    });
    const api = new FetchDouble()
      .answer("GET", "/api/user/profile", { status: 503 })
      .answer("GET", "/api/workspaces", { body: { success: true, data: [] } });
    const stores = composeStores(api.fetch);
    await stores.start();
    await api.answered();
    expect(stores.session.getSnapshot()).toMatchObject({ sessionKey: "key-1", accountId: "" });

    api.answer("GET", "/api/user/profile", { body: { success: true, data: { id: "acct-1" } } });
    await stores.library.fetchUser();
    await api.answered();
    expect(stores.session.getSnapshot().accountId).toBe("acct-1");
    const writes = bridge.calls.filter((call) => call.cmd === "store_session_token").map((call) => call.args);
    expect(writes).toEqual([{ token: JSON.stringify({ token: "token-1", sessionKey: "key-1", accountId: "acct-1" }) }]);
  });
});
