// Signing in and out in the real window against the local platform: by token
// and through the device grant, with the token kept in a real Secret Service
// and nowhere else.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { filesUnder, findWindow, identifier, throwawayHome, waitFor } from "../lib/harness.mjs";
import { startKeyring, storedItems } from "../lib/keyring.mjs";
import { pageScreenshot } from "../lib/page.mjs";
import "../lib/no_criticals.mjs";

const TOKEN = "e2e-token-7f3a9c1d2b";

let home;
let platform;
let keyring;
let session;

// Every file the application may write: its data (local storage, state, the
// log) and its cache.
const appFiles = () => [
  ...filesUnder(join(home.home, ".local/share", identifier)),
  ...filesUnder(join(home.home, ".cache", identifier)),
];

async function startApp() {
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  await findWindow(session.app.child.pid);
}

async function stopApp() {
  await session?.stop();
  await session?.app.waitExit(10000).catch(() => undefined);
  session = null;
}

const find = (css) => session.driver.findElement(By.css(css));
const visible = (css) => waitFor(css, async () => (await session.driver.findElements(By.css(css))).length > 0);
const buttonWithText = (text) =>
  waitFor(`the button "${text}"`, async () => {
    for (const button of await session.driver.findElements(By.css("button"))) {
      if ((await button.getText()).trim() === text) return button;
    }
    return null;
  });

before(async () => {
  home = throwawayHome();
  keyring = await startKeyring(home.home);
  platform = new Platform({
    token: TOKEN,
    seed: 1,
    device: { intervalSeconds: 1, expiresInSeconds: 300, autoApproveMs: null },
  });
  await platform.start(0);
});

after(async () => {
  await stopApp();
  await platform?.stop();
  keyring?.kill();
  home?.remove();
});

test("a pasted token signs in, and the library is asked for with it as the Bearer credential", async () => {
  await startApp();
  const input = await waitFor(
    "the token field",
    async () => (await session.driver.findElements(By.css('input[placeholder="Paste your API token here"]')))[0],
  );
  await input.sendKeys(`  ${TOKEN}  `);
  await (await buttonWithText("Sign in with Token")).click();
  await visible('[data-testid="main-screen"]');
  await visible('[data-testid="project-card"]');
  await pageScreenshot(session.driver, "sign-in-1-projects.png");

  const authorised = () => platform.log.entries.filter((e) => e.auth === "ok").map((e) => e.path.split("?")[0]);
  await waitFor("the library calls", async () =>
    ["/api/user/profile", "/api/workspaces", "/api/projects"].every((p) => authorised().includes(p)),
  );
  assert.deepEqual(
    platform.log.entries.filter((e) => e.auth !== undefined && e.auth !== "ok"),
    [],
  );
  assert.equal((await storedItems()).length, 1, "the token is stored as one item of the application");
});

test("after a restart the user is still signed in, and the token is in no file of the application", async () => {
  await stopApp();
  await startApp();
  await visible('[data-testid="main-screen"]');
  for (const path of appFiles()) {
    assert.ok(!readFileSync(path).includes(TOKEN), `${path} holds the token`);
  }
  assert.ok(appFiles().length > 0, "the application wrote its files where they were looked for");
});

test("signing out removes the stored secret and shows the token form", async () => {
  await (await find('[data-testid="account-button"]')).click();
  await (
    await waitFor("Sign Out", async () => (await session.driver.findElements(By.css('[data-testid="sign-out"]')))[0])
  ).click();
  await visible('input[placeholder="Paste your API token here"]');
  await waitFor("the secret to go", async () => (await storedItems()).length === 0);
  await stopApp();
  await startApp();
  await visible('input[placeholder="Paste your API token here"]');
});

test("the device grant signs in once the platform approves the code", async () => {
  await (await buttonWithText("Sign in with browser")).click();
  const code = await waitFor("a pending device code", async () => {
    const pending = platform.grants.list().find((grant) => grant.state === "pending");
    return pending?.userCode;
  });
  // One box per character, all on one line inside the card.
  const layout = await waitFor("the code's boxes", async () => {
    const found = await session.driver.executeScript(`
      const card = document.querySelector('[data-testid="sign-in-card"]')?.getBoundingClientRect();
      const boxes = [...document.querySelectorAll('[role="group"][aria-label="User code"] > *')];
      return card && {
        card: { left: card.left, right: card.right },
        boxes: boxes.map((box) => ({ text: box.textContent, ...box.getBoundingClientRect().toJSON() })),
      };`);
    return found?.boxes.length > 0 ? found : null;
  });
  assert.deepEqual(
    layout.boxes.map((box) => box.text),
    [...code],
  );
  assert.equal(new Set(layout.boxes.map((box) => Math.round(box.top))).size, 1, "the boxes wrap");
  for (const box of layout.boxes) {
    assert.ok(box.left >= layout.card.left && box.right <= layout.card.right, `${box.text} lies outside the card`);
  }
  await pageScreenshot(session.driver, "sign-in-2-device-code.png");
  const answer = await fetch(`${platform.baseUrl}/__control/device`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ userCode: code, decision: "approve" }),
  });
  assert.equal(answer.status, 200);
  await visible('[data-testid="main-screen"]');
  assert.equal((await storedItems()).length, 1);
  const deviceCodes = [...platform.grants.byDevice.keys()];
  assert.ok(deviceCodes.length > 0);
  for (const path of appFiles()) {
    const text = readFileSync(path);
    for (const secret of [TOKEN, ...deviceCodes]) assert.ok(!text.includes(secret), `${path} holds a secret`);
  }
});
