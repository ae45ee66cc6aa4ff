import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { App } from "../../src/app/App";
import { installFakeBridge, removeFakeBridge } from "../shell/fakeBridge";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  localStorage.clear();
});

describe("App", () => {
  it("outside the host shows only the host-required screen, whatever is stored", () => {
    localStorage.setItem("pellux_session_token", "kept-by-an-earlier-version");
    render(<App />);
    expect(screen.getByRole("heading").textContent).toBe("Native Environment Required");
    expect(screen.queryByTestId("main-screen")).toBeNull();
  });

  it("inside the host without a stored token shows the sign-in screen once the load answered", async () => {
    installFakeBridge({ load_session_token: () => null, store_session_token: () => null });
    render(<App />);
    expect(await screen.findByText("Sign in with Token")).toBeTruthy();
    expect(screen.queryByText("Native Environment Required")).toBeNull();
  });

  it("while the stored token is looked up draws the masthead at once, then the sign-in card in its place", async () => {
    let answer: (token: string | null) => void = () => undefined;
    const lookup = new Promise<string | null>((resolve) => (answer = resolve));
    installFakeBridge({ load_session_token: () => lookup, store_session_token: () => null });
    render(<App />);
    // The first frame already has something to draw: no blank window while native code answers.
    expect(screen.getByRole("heading").textContent).toBe("Pellux Desktop");
    expect(screen.getByTestId("token-loading")).toBeTruthy();
    expect(screen.queryByText("Sign in with Token")).toBeNull();
    answer(null);
    expect(await screen.findByText("Sign in with Token")).toBeTruthy();
    expect(screen.queryByTestId("token-loading")).toBeNull();
    expect(screen.getAllByRole("heading").map((h) => h.textContent)).toEqual(["Pellux Desktop"]);
  });

  it("inside the host with a stored token shows the main screen", async () => {
    // Nothing listens there: the library calls fail at once on loopback.
    localStorage.setItem("pellux_api_url", "http://127.0.0.1:9");
    installFakeBridge({ load_session_token: () => "stored-token", store_session_token: () => null });
    render(<App />);
    expect(await screen.findByTestId("main-screen")).toBeTruthy();
    expect(screen.getByText("Connected")).toBeTruthy();
  });
});
