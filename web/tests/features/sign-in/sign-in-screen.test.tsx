import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { SignInScreen } from "../../../src/features/sign-in";
import { MemoryStorage, sessionHarness, type SessionHarness } from "../../session/support/session-doubles";

const codePath = "/api/auth/device/code";
const profilePath = "/api/user/profile";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

// The animation frame loop keeps the frame it asked for across tests: it is
// run out on this clock before the clock goes, or later fades would wait for
// it forever.
afterEach(async () => {
  cleanup();
  await settle();
  vi.useRealTimers();
});

async function shownSignIn(): Promise<SessionHarness> {
  const harness = sessionHarness({ storage: new MemoryStorage({ pellux_api_url: "https://api.example.test" }) });
  await harness.session.start();
  render(<SignInScreen session={harness.session} />);
  return harness;
}

// Lets answers arrive, the store's timers run and a panel fade end.
async function settle(ms = 1000): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const tokenInput = () => screen.getByPlaceholderText("Paste your API token here");
const submitToken = (value: string) => {
  fireEvent.change(tokenInput(), { target: { value } });
  fireEvent.submit(tokenInput());
};

describe("the sign-in screen", () => {
  it("shows the heading, the hint row and both ways to sign in", async () => {
    await shownSignIn();
    expect(screen.getByRole("heading").textContent).toBe("Pellux Desktop");
    expect(screen.getByText("Upload & download video assets")).toBeTruthy();
    const platformName = screen.getByText("Pellux");
    expect(platformName.className).toContain("text-orange-500");
    expect(platformName.parentElement?.textContent).toBe("Get your token from Pellux → Settings → API Keys");
    expect(tokenInput().getAttribute("type")).toBe("password");
    expect(screen.getByRole("button", { name: "Sign in with Token" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sign in with browser" }).textContent).toBe("Sign in with browser ");
  });
});

describe("the token form", () => {
  it("sends the trimmed token on Enter and signs in", async () => {
    const harness = await shownSignIn();
    harness.api.script(profilePath, { status: 200 });
    submitToken("  tok-1  ");
    await settle();

    expect(harness.api.requestsTo(profilePath)[0]?.headers.Authorization).toBe("Bearer tok-1");
    expect(harness.session.getSnapshot().sessionToken).toBe("tok-1");
  });

  it("shows a failure until the user types again", async () => {
    const harness = await shownSignIn();
    harness.api.script(profilePath, { status: 401 });
    submitToken("wrong");
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Invalid token — check and try again");

    fireEvent.change(tokenInput(), { target: { value: "wrong2" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    { name: "a refusal", reply: { status: 401 } },
    { name: "an acceptance", reply: { status: 200 } },
  ])("drops $name that comes after the user typed on", async ({ reply }) => {
    const harness = await shownSignIn();
    submitToken("first");
    await settle(0);
    fireEvent.change(tokenInput(), { target: { value: "second" } });
    harness.api.release(profilePath, reply);
    await settle();

    expect(screen.queryByRole("alert")).toBeNull();
    expect(harness.session.getSnapshot().sessionToken).toBe("");
    expect(tokenInput()).toHaveProperty("value", "second");
  });

  it("asks for a token when the field is blank, without a request", async () => {
    const harness = await shownSignIn();
    fireEvent.click(screen.getByRole("button", { name: "Sign in with Token" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Enter a token");
    expect(harness.api.requests).toEqual([]);
  });

  it("keeps the button usable while a check runs", async () => {
    const harness = await shownSignIn();
    fireEvent.change(tokenInput(), { target: { value: "tok" } });
    const button = screen.getByRole("button", { name: "Sign in with Token" });
    fireEvent.click(button);
    await settle(0);

    expect(button.hasAttribute("disabled")).toBe(false);
    fireEvent.click(button);
    await settle(0);
    expect(harness.api.requestsTo(profilePath)).toHaveLength(2);
  });
});

describe("the browser sign-in", () => {
  async function waitingPanel(fields: Record<string, unknown> = {}): Promise<SessionHarness> {
    const harness = await shownSignIn();
    harness.api.script(codePath, { status: 200, body: { user_code: "WDJB-MJHT", device_code: "dc", ...fields } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in with browser" }));
    await settle(0);
    await settle(500);
    return harness;
  }

  it("shows the code one box per character with the time left", async () => {
    await waitingPanel();
    expect(screen.getByText("Verification Code")).toBeTruthy();
    const boxes = Array.from(screen.getByLabelText("User code").children, (box) => box.textContent);
    expect(boxes).toEqual(["W", "D", "J", "B", "-", "M", "J", "H", "T"]);
    expect(screen.getByText("Waiting for browser approval")).toBeTruthy();
    expect(screen.queryByPlaceholderText("Paste your API token here")).toBeNull();
  });

  it("counts down as {m}:{ss} remaining", async () => {
    await waitingPanel({ expires_in: 65 });
    expect(screen.getByText("1:05 remaining")).toBeTruthy();
    await settle(5500);
    expect(screen.getByText("0:59 remaining")).toBeTruthy();
  });

  it("starts from 10:00 without an expiry", async () => {
    const harness = await shownSignIn();
    harness.api.script(codePath, { status: 200, body: { user_code: "ABCD", device_code: "dc" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in with browser" }));
    await settle(0);
    await settle(500);
    expect(screen.getByText(/remaining$/).textContent).toBe("10:00 remaining");
  });

  it("opens the activation page again with Open browser", async () => {
    const harness = await waitingPanel();
    const button = screen.getByRole("button", { name: "Open browser" });
    expect(button.textContent).toBe(" Open browser");
    fireEvent.click(button);
    await settle(0);
    expect(harness.opened).toHaveLength(2);
    expect(harness.opened[1]).toBe(harness.opened[0]);
  });

  it("returns to the token form on Cancel with no message, even past the expiry", async () => {
    await waitingPanel({ expires_in: 5 });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle(10_000);
    expect(tokenInput()).toBeTruthy();
    expect(screen.queryByText("Code expired — please try again.")).toBeNull();
    expect(screen.queryByText("Browser login unavailable. Use a token instead.")).toBeNull();
  });

  it("shows the token form with the expiry message once the code expired", async () => {
    await waitingPanel({ expires_in: 2 });
    await settle(2000);
    await settle(500);
    expect(screen.getByText("Code expired — please try again.").className).toContain("text-destructive");
    expect(tokenInput()).toBeTruthy();
  });

  it("shows the token form with the unavailable message when the code cannot be had", async () => {
    const harness = await shownSignIn();
    harness.api.script(codePath, { status: 503 });
    fireEvent.click(screen.getByRole("button", { name: "Sign in with browser" }));
    await settle(0);
    await settle(500);
    const notice = screen.getByText("Browser login unavailable. Use a token instead.");
    expect(notice.className).toContain("text-amber-500");
  });
});
