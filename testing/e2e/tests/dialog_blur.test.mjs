// A dialog and the transfers panel over a busy screen, in the real window:
// what lies behind them is blurred, whichever way the view draws (without a
// GPU it draws without compositing, where the engine draws no backdrop
// filter). Sharpness here is the mean luminance step between neighbouring
// pixels over the region's spread of luminance, which the backdrop's dimming
// alone leaves as it was; a blur takes it down.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { startKeyring } from "../lib/keyring.mjs";
import { findWindow, runTool, screenshotWindow, sleep, throwawayHome, waitFor } from "../lib/harness.mjs";
import "../lib/no_criticals.mjs";

const TOKEN = "e2e-dialog-blur-4c1a";
let home;
let platform;
let keyring;
let session;
let windowId;

// The luminance of a region of a PNG, as rows of 8-bit values.
async function grey(path, { x, y, width, height }) {
  const { stdout } = await runTool(
    "convert",
    [path, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-colorspace", "Gray", "-depth", "8", "gray:-"],
    { encoding: "buffer", maxBuffer: 1 << 24 },
  );
  return { pixels: stdout, width, height };
}

function sharpness({ pixels, width, height }) {
  let steps = 0;
  let count = 0;
  let sum = 0;
  let squares = 0;
  for (let row = 0; row < height; row++) {
    for (let col = 0; col < width; col++) {
      const value = pixels[row * width + col];
      sum += value;
      squares += value * value;
      if (col + 1 < width) steps += Math.abs(pixels[row * width + col + 1] - value);
      if (row + 1 < height) steps += Math.abs(pixels[(row + 1) * width + col] - value);
      count += 2;
    }
  }
  const mean = sum / (width * height);
  const spread = Math.sqrt(squares / (width * height) - mean * mean);
  return spread === 0 ? 0 : steps / count / spread;
}

// The region's box in window pixels, from the page (the view fills the window).
async function box(css) {
  const rect = await session.driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`,
    css,
  );
  return rect;
}

const find = (css, what) =>
  waitFor(what, () => session.driver.executeScript("return document.querySelector(arguments[0]);", css), {
    timeoutMs: 30000,
  });

// Until the element stays put over two frames (its entrance is over), and a
// little longer for the softening behind it to finish its own fade.
async function settled(css) {
  await waitFor(`${css} at rest`, async () =>
    session.inPage(
      `const at = () => JSON.stringify(document.querySelector(arg).getBoundingClientRect());
       const before = at();
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
       return at() === before && getComputedStyle(document.querySelector(arg)).opacity === "1";`,
      css,
    ),
  );
  await sleep(500);
}

before(async () => {
  home = throwawayHome();
  platform = new Platform({ token: TOKEN, seed: 1 });
  await platform.start(0);
  keyring = await startKeyring(home.home);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  await (await find('input[placeholder="Paste your API token here"]', "the token field")).sendKeys(TOKEN);
  await session.driver.executeScript(
    `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in with Token").click();`,
  );
  await (await find('[data-testid="project-card"]', "the project card")).click();
  await find('[data-testid="video-card"] [data-testid="video-placeholder"], [data-testid="video-thumbnail"]', "cards");
  await sleep(1000);
  windowId = await findWindow(session.app.child.pid);
});

after(async () => {
  await session?.stop();
  await platform?.stop();
  keyring?.kill();
  home?.remove();
});

// Drawn without compositing, a spinner's frame repaints up to the first box
// that contains it; a scrolling box that does not would repaint its whole
// scrollbar area at every frame. Each turn takes a bounded number of frames,
// whatever the screen's refresh rate.
test("every spinning icon of the busy grid turns in 30 steps inside a scrolling box that contains its repaint", async () => {
  const found = await session.driver.executeScript(`
    return [...document.querySelectorAll(".animate-spin")].map((spinner) => {
      let box = spinner.parentElement;
      while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
      return {
        contain: box ? getComputedStyle(box).contain : "no scrolling box",
        timing: getComputedStyle(spinner).animationTimingFunction,
        running: spinner.getAnimations().filter((a) => a.playState === "running").length,
      };
    });`);
  assert.ok(found.length >= 4, `only ${found.length} spinners`);
  for (const { contain, timing, running } of found) {
    assert.match(contain, /strict|size layout paint/);
    assert.equal(timing, "steps(30)");
    assert.equal(running, 1);
  }
});

// The header stays above the backdrop.
const cases = [
  {
    name: "a dialog (Rename Video)",
    open: `const card = document.querySelector('[data-testid="video-card"]');
           card.querySelector('button[aria-label="More options"]').click();
           await new Promise((r) => setTimeout(r, 100));
           [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === "Rename").click();`,
    shown: '[role="dialog"] .shadow-strong',
    close: `[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === "Cancel").click();`,
    artefact: "dialog-blur-rename",
  },
  {
    name: "the transfers panel",
    open: `document.querySelector('[data-testid="transfers-button"]').click();`,
    shown: '[data-testid="transfers-dialog"] > *',
    close: `document.querySelector('[data-testid="transfers-dialog"] button[aria-label="Close"]').click();`,
    artefact: "dialog-blur-transfers",
  },
];

for (const item of cases) {
  test(`${item.name} blurs the busy screen behind it, not the header nor itself`, async (t) => {
    const main = await box("main");
    const header = await box("header");
    const before = await screenshotWindow(windowId, `${item.artefact}-0-before.png`);
    const answer = await session.inPage(item.open);
    assert.equal(answer?.thrown, undefined);
    await find(item.shown, item.name);
    await settled(item.shown);
    const during = await screenshotWindow(windowId, `${item.artefact}-1-open.png`);
    const front = await box(item.shown);
    // The screen left of the card or panel, behind the backdrop only.
    const behind = { x: 4, y: main.y + 8, width: front.x - 12, height: main.height - 16 };
    assert.ok(behind.width > 100, "the screen shows left of it");

    const sharpBefore = sharpness(await grey(before, behind));
    const sharpDuring = sharpness(await grey(during, behind));
    t.diagnostic(`sharpness behind it: ${sharpBefore.toFixed(3)} before, ${sharpDuring.toFixed(3)} while open`);
    assert.ok(sharpBefore > 0.03, `the card behind has detail to lose (${sharpBefore.toFixed(3)})`);
    assert.ok(
      sharpDuring < sharpBefore * 0.6,
      `the card behind is blurred: sharpness ${sharpDuring.toFixed(3)} with it open, ${sharpBefore.toFixed(3)} before`,
    );
    const headerBefore = sharpness(await grey(before, header));
    const headerDuring = sharpness(await grey(during, header));
    assert.ok(
      headerDuring > headerBefore * 0.8,
      `the header stays sharp: ${headerDuring.toFixed(3)}, ${headerBefore.toFixed(3)} before`,
    );
    const inner = { x: front.x + 8, y: front.y + 8, width: Math.min(front.width - 16, 300), height: 40 };
    assert.ok(sharpness(await grey(during, inner)) > 0.05, "the dialog itself is sharp");

    assert.equal((await session.inPage(item.close))?.thrown, undefined);
    await waitFor(`${item.name} gone`, () =>
      session.driver.executeScript(
        `return !document.querySelector('[data-backdrop]') &&
           getComputedStyle(document.querySelector("main")).filter === "none";`,
      ),
    );
    await sleep(400);
    const afterwards = await screenshotWindow(windowId, `${item.artefact}-2-closed.png`);
    const sharpAfter = sharpness(await grey(afterwards, behind));
    assert.ok(sharpAfter > sharpBefore * 0.8, `sharp again once closed: ${sharpAfter.toFixed(3)}`);
  });
}
