// The shell and the keyboard in the real window: the engine's context menu
// opens only in text fields and holds only editing entries; every control is
// reached by Tab, menus open with Enter or Space and close with Escape, and a
// dialog keeps Tab inside and gives the focus back to its opener.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { findWindow, readLog, runTool, sleep, throwawayHome, waitFor } from "../lib/harness.mjs";
import { startKeyring } from "../lib/keyring.mjs";
import { pageScreenshot } from "../lib/page.mjs";
import "../lib/no_criticals.mjs";

const TOKEN = "e2e-keyboard-5c81e0a2";

let home;
let platform;
let keyring;
let session;
let windowId;

before(async () => {
  home = throwawayHome();
  keyring = await startKeyring(home.home);
  platform = new Platform({ token: TOKEN, seed: 1 });
  await platform.start(0);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  windowId = await findWindow(session.app.child.pid);
});

after(async () => {
  await session?.stop();
  await session?.app.waitExit(10000).catch(() => undefined);
  await platform?.stop();
  keyring?.kill();
  home?.remove();
});

const script = (body, ...args) => session.driver.executeScript(body, ...args);
const first = (css) =>
  waitFor(css, async () => {
    for (const element of await session.driver.findElements(By.css(css))) {
      if (await element.isDisplayed()) return element;
    }
    return null;
  });
const press = (...keys) =>
  session.driver
    .actions()
    .sendKeys(...keys)
    .perform();
const shiftTab = () => session.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();

// What has the focus, as a user would name it.
const focused = () =>
  script(`const a = document.activeElement;
    return {
      testId: a.closest("[data-testid]")?.dataset.testid ?? "",
      name: (a.getAttribute("aria-label") || a.getAttribute("title") || a.textContent || "").trim(),
      inDialog: a.closest('[role="dialog"]') !== null,
    };`);

async function tabUntil(what, matches, limit = 80) {
  for (let i = 0; i < limit; i += 1) {
    await press(Key.TAB);
    const now = await focused();
    if (matches(now)) return now;
  }
  throw new Error(`Tab never reached ${what}`);
}

// The X windows the application shows besides its main window: a menu of the
// engine is one of them.
async function popups() {
  const { stdout } = await runTool("xwininfo", ["-root", "-children"]);
  const ids = [...stdout.matchAll(/^\s+(0x[0-9a-f]+) "pellux-test"/gm)].map((m) => m[1]);
  const shown = [];
  for (const id of ids) {
    if (Number(id) === Number(windowId)) continue;
    const { stdout: info } = await runTool("xwininfo", ["-id", id]);
    const width = Number(/Width: (\d+)/.exec(info)?.[1] ?? 0);
    if (info.includes("IsViewable") && width > 20) shown.push(id);
  }
  return shown;
}

const contextLines = () =>
  readLog(home.logFile)
    .split("\n")
    .filter((line) => line.includes("context menu"));

// A real right-click through the X server at the element's centre (the
// window sits at the screen's origin under Xvfb).
async function rightClick(element) {
  const [x, y] = await script(
    "const r = arguments[0].getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
    element,
  );
  const before = contextLines().length;
  await runTool("xdotool", ["mousemove", String(x), String(y), "click", "3"]);
  await waitFor("the window's answer to the right-click", () => contextLines().length > before);
  return contextLines().at(-1);
}

async function chooseFirstEnabledEntry() {
  await waitFor("the menu", async () => (await popups()).length === 1);
  await runTool("xdotool", ["key", "Down", "Return"]);
  await waitFor("the menu to close", async () => (await popups()).length === 0);
}

test("a right-click opens no menu in the page and only the editing entries in a text field", async () => {
  const field = await first('input[placeholder="Paste your API token here"]');
  const url = await session.driver.getCurrentUrl();

  assert.match(await rightClick(await first("h1")), /no context menu outside text fields/);
  await sleep(300);
  assert.deepEqual(await popups(), []);

  assert.match(await rightClick(field), /context menu of a text field: Cut, Copy, Paste, Delete, Select All$/);
  await waitFor("the field's menu", async () => (await popups()).length === 1);
  await runTool("xdotool", ["key", "Escape"]);
  await waitFor("the menu to close", async () => (await popups()).length === 0);

  await field.sendKeys(TOKEN, Key.RETURN);
  const card = await first('[data-testid="project-card"]');
  assert.match(await rightClick(card), /no context menu outside text fields/);
  await sleep(300);
  assert.deepEqual(await popups(), []);
  assert.equal(await session.driver.getCurrentUrl(), url);
  assert.ok(await first('[data-testid="projects-view"]'), "still on the projects screen");

  // Cut and Paste of the menu do their work: the first enabled entry is Cut
  // with a selection, and Paste without one.
  const search = await first('input[placeholder="Search projects…"]');
  await search.sendKeys("Laun");
  await session.driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).perform();
  await rightClick(search);
  await chooseFirstEnabledEntry();
  await waitFor("the cut", async () => (await search.getAttribute("value")) === "");
  await rightClick(search);
  await chooseFirstEnabledEntry();
  await waitFor("the paste", async () => (await search.getAttribute("value")) === "Laun");
  await search.clear();
  await script("arguments[0].dispatchEvent(new Event('input', { bubbles: true }))", search);
  await waitFor("the search to empty", async () => (await search.getAttribute("value")) === "");
});

test("Tab reaches the project cards and their menus; Enter opens, Escape closes and the focus comes back", async () => {
  await first('[data-testid="project-card"]');
  await script("document.activeElement.blur()");
  await tabUntil("the Appearance menu", (f) => f.name === "Appearance");

  await press(Key.ENTER);
  await press(Key.TAB);
  assert.equal((await focused()).name, "Light", "the first theme is the next stop once the menu is open");
  await press(Key.ESCAPE);
  assert.equal((await focused()).name, "Appearance");
  assert.equal(
    await script(`return [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Light")
      .checkVisibility({ visibilityProperty: true });`),
    false,
    "Escape closed the menu",
  );

  const card = await tabUntil("a project card", (f) => f.testId === "project-card" && f.name !== "More options");
  const more = await tabUntil("its More options button", (f) => f.name === "More options", 1);
  assert.equal(more.testId, "project-card");
  await press(Key.ENTER);
  await first('[role="menuitem"]');
  await press(Key.TAB);
  assert.equal((await focused()).name, "Rename");
  await press(Key.ESCAPE);
  await waitFor(
    "the card menu to close",
    async () => (await session.driver.findElements(By.css('[role="menuitem"]'))).length === 0,
  );
  assert.equal((await focused()).name, "More options");

  // A dialog opened from the menu keeps Tab inside and hands the focus back.
  await press(Key.ENTER);
  await first('[role="menuitem"]');
  await press(Key.TAB, Key.ENTER);
  await first('[data-testid="dialog-rename-project"]');
  assert.equal((await focused()).name, "", "the name field has the focus");
  for (let i = 0; i < 6; i += 1) {
    await press(Key.TAB);
    assert.ok((await focused()).inDialog, `Tab ${i + 1} stayed in the dialog`);
  }
  await shiftTab();
  assert.ok((await focused()).inDialog, "Shift+Tab stayed in the dialog");
  await pageScreenshot(session.driver, "keyboard-1-rename-dialog.png");
  await script(
    `[...document.querySelectorAll('[data-testid="dialog-rename-project"] button')].find((b) => b.textContent.trim() === "Cancel").focus()`,
  );
  await press(Key.ENTER);
  await waitFor(
    "the dialog to close",
    async () => (await session.driver.findElements(By.css('[data-testid="dialog-rename-project"]'))).length === 0,
  );
  assert.equal((await focused()).name, "More options", "the focus is back on the control that opened the dialog");

  // The card itself opens its project with Enter.
  await shiftTab();
  assert.equal((await focused()).name, card.name);
  await press(Key.ENTER);
  await first('[data-testid="folder-tree"]');
});

test("in a project the filters and the Upload menu open from the keyboard", async () => {
  await script("document.activeElement.blur()");
  await tabUntil("the Filters button", (f) => f.name === "Filters");
  await press(Key.ENTER);
  await tabUntil("the status filter", (f) => f.name.startsWith("Status:"), 3);
  await press(Key.SPACE, Key.TAB);
  assert.equal((await focused()).name, "All");
  await press(Key.TAB, Key.ENTER);
  await waitFor("the Ready filter", async () => (await focused()).name === "Status: Ready");

  await tabUntil("the Upload menu", (f) => f.name === "Upload");
  await press(Key.ENTER, Key.TAB);
  assert.equal((await focused()).name, "New Folder");
  await press(Key.ESCAPE);
  assert.equal((await focused()).name, "Upload");
});

test("while the sidebar is resized every element shows the column cursor", async () => {
  const handle = await first('[data-testid="sidebar-resize"]');
  const cursors = () =>
    script(`return ["All Files", "Download All Files"].map((text) => {
      const el = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.title === text);
      return getComputedStyle(el).cursor;
    });`);
  const before = await cursors();
  assert.ok(!before.includes("col-resize"), `before: ${before}`);
  await session.driver.actions({ async: true }).move({ origin: handle }).press().move({ x: 300, y: 200 }).perform();
  assert.deepEqual(await cursors(), ["col-resize", "col-resize"]);
  await session.driver.actions({ async: true }).release().perform();
  assert.deepEqual(await cursors(), before);
});
