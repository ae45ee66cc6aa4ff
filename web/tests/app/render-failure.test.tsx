import { describe, expect, it, vi } from "vitest";
import { fireEvent, screen } from "@testing-library/react";
import { FetchDouble } from "../library/support/fetch-double";
import { envelope } from "../library/support/library-fixture";
import { renderWindow, withSignedInHost } from "./support/signed-in-window";

const platform = () =>
  new FetchDouble()
    .answer("GET", "/api/user/profile", envelope({ id: "u1", name: "Dana" }))
    .answer("GET", "/api/workspaces", envelope([{ id: "w1", name: "Studio" }]))
    .answer("GET", "/api/projects", envelope([{ id: "p1", name: "Launch", updatedAt: "2026-01-02T00:00:00Z" }]));

withSignedInHost();

// The project rows draw their dates; a date that fails to draw stands for
// any failure inside a screen.
async function failToDraw() {
  renderWindow(platform());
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
