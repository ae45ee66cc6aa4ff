import { afterEach, beforeEach, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { App } from "../../../src/app/App";
import { composeStores } from "../../../src/app/composition";
import { apiUrl, type FetchDouble } from "../../library/support/fetch-double";
import { installFakeBridge, removeFakeBridge } from "../../shell/fakeBridge";
import { layOut } from "../../ui/support/layout";

// The whole page inside a host that holds a stored token, its stores built
// as the page builds them, over the platform double. The lists are given a
// visible area, as they draw only what is in view.
export function withSignedInHost(): void {
  beforeEach(() => {
    layOut();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.setItem("pellux_api_url", apiUrl);
    installFakeBridge({
      load_session_token: () => "token-1",
      store_session_token: () => null,
      get_download_state: () => null,
    });
  });

  afterEach(() => {
    cleanup();
    removeFakeBridge();
    localStorage.clear();
    vi.restoreAllMocks();
  });
}

export const renderWindow = (api: FetchDouble) => render(<App compose={() => composeStores(api.fetch)} />);
