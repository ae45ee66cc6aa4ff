// The page through the driver as a user reads it: elements by test id or by
// their visible text, shown ones only, and clicks that wait until the element
// takes them. Every wait is bounded.
import { By } from "selenium-webdriver";
import { waitFor } from "./harness.mjs";
import { hover } from "./page.mjs";

export const literal = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);
export const withText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${literal(text)}]`);
export const testId = (id) => By.css(`[data-testid="${id}"]`);

export async function firstShown(driver, locator) {
  for (const element of await driver.findElements(locator)) {
    if (await element.isDisplayed()) return element;
  }
  return null;
}

export const shown = (driver, locator, what = String(locator), timeoutMs = 15000) =>
  waitFor(what, () => firstShown(driver, locator), { timeoutMs });

export async function gone(driver, locator, what = String(locator), timeoutMs = 15000) {
  await waitFor(`${what} to go`, async () => (await driver.findElements(locator)).length === 0, { timeoutMs });
}

// Where an element is after the next frame, or null while it still moves
// there (a dialog or panel that is opening).
const SETTLED = `const done = arguments[arguments.length - 1];
  const element = arguments[0];
  const where = () => JSON.stringify(element.getBoundingClientRect());
  if (!element.closest('[role="dialog"]')) { done(true); return; }
  const before = where();
  requestAnimationFrame(() => done(where() === before));`;

// A click once the element takes it: panels and dialogs move while they
// open, and a click at where the element was may miss it or be refused.
export async function click(driver, locator, what = String(locator)) {
  await waitFor(`${what} to take a click`, async () => {
    const element = await firstShown(driver, locator);
    if (!element || !(await driver.executeAsyncScript(SETTLED, element))) return false;
    await element.click();
    return true;
  });
}

// Menus that open while the pointer is over their button.
export async function hoverAndChoose(driver, button, item) {
  const trigger = await shown(driver, button);
  await waitFor(`the menu entry "${item}" to take a click`, async () => {
    await hover(driver, trigger);
    const entry = await firstShown(driver, withText("button", item));
    if (!entry) return false;
    await entry.click();
    return true;
  });
}

// The rows of the transfers panel's shown tab, as the user reads them.
export const transferRows = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid="transfer-row"]')].map((row) => ({
  label: row.querySelector("span[title]")?.title ?? "",
  status: row.querySelector('[data-testid="transfer-status"] span')?.textContent ?? "",
  progress: parseFloat(row.querySelector('[data-testid="transfer-progress"]')?.style.width ?? "0"),
}));`);
