import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { App } from "../../src/app/App";
import { installFakeBridge, removeFakeBridge } from "../shell/fakeBridge";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe("App", () => {
  it("outside the host shows only the host-required screen", () => {
    render(<App />);
    expect(screen.getByRole("heading").textContent).toBe("Native Environment Required");
    expect(screen.queryByTestId("host-placeholder")).toBeNull();
  });

  it("inside the host does not show the host-required screen", () => {
    installFakeBridge();
    render(<App />);
    expect(screen.queryByText("Native Environment Required")).toBeNull();
    expect(screen.getByTestId("host-placeholder")).toBeTruthy();
  });
});
