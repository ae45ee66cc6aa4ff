import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { App } from "../../src/app/App";
import { composeStores } from "../../src/app/composition";
import { apiUrl, FetchDouble } from "../library/support/fetch-double";
import { envelope } from "../library/support/library-fixture";
import { installFakeBridge, removeFakeBridge } from "../shell/fakeBridge";

const platform = () =>
  new FetchDouble()
    .answer("GET", "/api/user/profile", envelope({ id: "u1", name: "Dana" }))
    .answer("GET", "/api/workspaces", envelope([{ id: "w1", name: "Studio" }]))
    .answer("GET", "/api/projects", envelope([{ id: "p1", name: "Launch", updatedAt: "2026-01-02T00:00:00Z" }]));

beforeEach(() => {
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

// The project rows draw their dates; a date that fails to draw stands for
// any failure inside a screen.
async function failToDraw() {
  render(<App compose={() => composeStores(platform().fetch)} />);
  await screen.findByTestId("project-card");
  const dates = vi.spyOn(Date.prototype, "toLocaleDateString").mockImplementation(() => {
    throw new Error("the date could not be drawn");
  });
  fireEvent.click(screen.getByTitle("List View"));
  await screen.findByTestId("render-failure");
  dates.mockRestore();
}

// A whole window goes through several screens; a busy machine needs time for them.
describe("a screen that fails to draw", { timeout: 20_000 }, () => {
  it("shows the failure with its text in place of the window", async () => {
    await failToDraw();
    expect(screen.getByTestId("render-failure-text").textContent).toBe("the date could not be drawn");
    expect(screen.queryByTestId("main-screen")).toBeNull();
  });

  it("goes back to a freshly drawn projects screen", async () => {
    await failToDraw();
    fireEvent.click(screen.getByText("Back to Projects"));
    expect(await screen.findByTestId("project-row")).toBeTruthy();
    expect(screen.queryByTestId("render-failure")).toBeNull();
  });

  it("signs out", async () => {
    await failToDraw();
    fireEvent.click(screen.getByText("Sign Out"));
    expect(await screen.findByText("Sign in with Token")).toBeTruthy();
    expect(screen.queryByTestId("render-failure")).toBeNull();
  });
});
