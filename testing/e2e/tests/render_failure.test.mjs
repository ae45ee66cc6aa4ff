// A screen that fails to draw in the real window: the failure screen stands
// in with the failure's text, and both of its ways on work.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { findWindow, throwawayHome, waitFor } from "../lib/harness.mjs";
import { startKeyring } from "../lib/keyring.mjs";
import { pageScreenshot } from "../lib/page.mjs";
import "../lib/no_criticals.mjs";

const TOKEN = "e2e-token-render-failure";

let home;
let platform;
let keyring;
let session;

const present = (css) => waitFor(css, async () => (await session.driver.findElements(By.css(css)))[0]);
const buttonWithText = (text) =>
  waitFor(`the button "${text}"`, async () => {
    for (const button of await session.driver.findElements(By.css("button"))) {
      if ((await button.getText()).trim() === text) return button;
    }
    return null;
  });

// The list of projects draws each date; a date that throws stands for any
// failure inside a screen.
async function failToDraw() {
  await (await present('[title="Grid View"]')).click();
  await present('[data-testid="project-card"]');
  await session.driver.executeScript(
    "window.drawDate ??= Date.prototype.toLocaleDateString;" +
      "Date.prototype.toLocaleDateString = () => { throw new Error('the date could not be drawn'); };",
  );
  await (await present('[title="List View"]')).click();
  return present('[data-testid="render-failure"]');
}

before(async () => {
  home = throwawayHome();
  keyring = await startKeyring(home.home);
  platform = new Platform({ token: TOKEN, seed: 1 });
  await platform.start(0);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  await findWindow(session.app.child.pid);
  const input = await present('input[placeholder="Paste your API token here"]');
  await input.sendKeys(TOKEN);
  await (await buttonWithText("Sign in with Token")).click();
  await present('[data-testid="main-screen"]');
});

after(async () => {
  await session?.stop();
  await session?.app.waitExit(10000).catch(() => undefined);
  await platform?.stop();
  keyring?.kill();
  home?.remove();
});

test("a failed draw shows the failure screen with its text, never an empty window", async () => {
  await failToDraw();
  const text = await (await present('[data-testid="render-failure-text"]')).getText();
  assert.equal(text, "the date could not be drawn");
  assert.equal((await session.driver.findElements(By.css('[data-testid="main-screen"]'))).length, 0);
  await pageScreenshot(session.driver, "render-failure-1.png");
});

test("Back to Projects draws the projects afresh", async () => {
  await session.driver.executeScript("Date.prototype.toLocaleDateString = window.drawDate;");
  await (await buttonWithText("Back to Projects")).click();
  await present('[data-testid="project-row"]');
  assert.equal((await session.driver.findElements(By.css('[data-testid="render-failure"]'))).length, 0);
});

test("a project's name is laid out on its own, whatever controls it carries", async () => {
  const isolation = await session.driver.executeScript(
    'return getComputedStyle(document.querySelector(\'[data-testid="project-row"] [dir="auto"]\')).unicodeBidi;',
  );
  assert.equal(isolation, "isolate");
});

test("Sign Out leaves the session from the failure screen", async () => {
  await failToDraw();
  await session.driver.executeScript("Date.prototype.toLocaleDateString = window.drawDate;");
  await (await buttonWithText("Sign Out")).click();
  await present('input[placeholder="Paste your API token here"]');
  assert.equal((await session.driver.findElements(By.css('[data-testid="render-failure"]'))).length, 0);
});
