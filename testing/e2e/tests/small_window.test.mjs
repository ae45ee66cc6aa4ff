// The window at the smallest size it allows, 900 x 600: the transfers panel
// and every dialog lie in the room below the header, which is drawn above
// them, and all they offer takes real clicks there (a click on an element
// that something covers is refused). The lists are long and the names longer
// than the cards, so that what does not fit has to scroll inside.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { findWindow, identifier, runTool, throwawayHome, waitFor } from "../lib/harness.mjs";
import { startKeyring } from "../lib/keyring.mjs";
import { pageScreenshot } from "../lib/page.mjs";
import "../lib/no_criticals.mjs";

const TOKEN = "e2e-small-window-8e2d";
const ROWS = 30;
// A name of many words, taller than the window once wrapped in a card, and
// one without a break that is wider than the window.
const LONG_NAME = Array.from({ length: 160 }, (_, i) => `Take ${i + 1} of the harbour at dawn`).join(" ");
const UNBROKEN_NAME = `${"Harbour".repeat(60)}.mp4`;
const EXTRA_FOLDERS = 40;

let home;
let platform;
let keyring;
let session;

// What the lists held when the window last closed: paused uploads and
// downloads, which stay paused, so nothing moves while the panel is pressed.
function writeStoredLists() {
  const paths = join(home.home, "Videos");
  const uploads = Array.from({ length: ROWS }, (_, i) => ({
    id: `upload-${i}`,
    fileName: `clip-${String(i).padStart(2, "0")}.mp4`,
    filePath: join(paths, `clip-${i}.mp4`),
    fileSize: 10_000_000,
    projectId: "prj",
    folderId: null,
    totalChunks: 2,
    chunksCompleted: 1,
    progress: 50,
    status: "paused",
  }));
  const items = Array.from({ length: ROWS }, (_, i) => ({
    videoId: `vid-${i}`,
    filename: `take-${String(i).padStart(2, "0")}.mov`,
    relativePath: `Harbour/take-${String(i).padStart(2, "0")}.mov`,
    rootName: "Harbour",
    folderId: null,
    localPath: join(paths, `take-${i}.mov`),
    sizeBytes: "20000000",
    progress: 25,
    status: "paused",
  }));
  const folder = join(home.home, ".local/share", identifier);
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, "download-state.json"),
    JSON.stringify({ version: 2, savedAt: Date.now(), items, uploads }),
  );
}

// The library's records, changed in place before the page reads them.
function lengthenTheLibrary() {
  const projects = [...platform.library.projects.values()];
  const spring = projects.find((p) => p.name === "Spring Campaign");
  for (let i = 0; i < EXTRA_FOLDERS; i++) {
    platform.library.addFolder({ name: `Reel ${String(i + 1).padStart(2, "0")}`, projectId: spring.id });
  }
  projects.find((p) => p.name === "Customer Interviews").name = LONG_NAME;
  const rootVideos = [...platform.store.videos.values()].filter(
    (v) => v.projectId === spring.id && v.folderId === null && v.status === "READY",
  );
  rootVideos[0].filename = UNBROKEN_NAME;
  rootVideos[1].filename = LONG_NAME;
}

const script = (body, ...args) => session.driver.executeScript(body, ...args);
const find = (css, what = css, timeoutMs = 15000) =>
  waitFor(what, async () => (await session.driver.findElements(By.css(css)))[0], { timeoutMs });

// Once the element stays put over a frame and is fully shown: dialogs and
// the panel move and fade while they open, and a click at where a button was
// a frame earlier could miss it.
async function settled(css) {
  await waitFor(`${css} at rest`, async () =>
    session.inPage(
      `const element = document.querySelector(arg);
       if (!element) return false;
       const at = () => JSON.stringify(element.getBoundingClientRect());
       const before = at();
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
       return at() === before && getComputedStyle(element).opacity === "1";`,
      css,
    ),
  );
}

// A real click of the driver, which is refused when another element lies
// over the element's centre.
async function press(css, what = css) {
  const element = await find(css, what);
  await element.click();
}

// The box of `css` against the room below the header and the window, with
// every descendant that runs out of it.
const placement = (css) =>
  script(
    `const element = document.querySelector(arguments[0]);
     const box = element.getBoundingClientRect();
     const header = document.querySelector("header").getBoundingClientRect();
     const outside = [...element.querySelectorAll("*")].filter((inner) => {
       const r = inner.getBoundingClientRect();
       if (r.width === 0 || r.height === 0) return false;
       let clip = inner.parentElement;
       while (clip && clip !== element && getComputedStyle(clip).overflow === "visible") clip = clip.parentElement;
       const frame = clip.getBoundingClientRect();
       return r.left < frame.left - 1 || r.right > frame.right + 1;
     }).map((inner) => inner.tagName + " " + (inner.textContent ?? "").slice(0, 40));
     return {
       top: box.top, bottom: box.bottom, left: box.left, right: box.right,
       headerBottom: header.bottom, width: innerWidth, height: innerHeight, outside,
     };`,
    css,
  );

// Whatever a failed test left open is closed, so the next one starts on
// the bare screen.
async function closeWhatIsOpen() {
  await script(
    `for (const button of document.querySelectorAll('[role="dialog"] button[aria-label="Close"]')) button.click();`,
  );
  await waitFor("no dialog", async () => (await session.driver.findElements(By.css("[data-backdrop]"))).length === 0);
}

function assertInRoom(where, what) {
  const { top, bottom, left, right, headerBottom, width, height, outside } = where;
  assert.ok(top >= headerBottom, `${what} starts at ${top}, under the header that ends at ${headerBottom}`);
  assert.ok(bottom <= height, `${what} ends at ${bottom}, below the window's ${height}`);
  assert.ok(left >= 0 && right <= width, `${what} spans ${left} to ${right} in a window ${width} wide`);
  assert.deepEqual(outside, [], `${what} has content wider than its box`);
}

before(async () => {
  home = throwawayHome();
  writeStoredLists();
  platform = new Platform({ token: TOKEN, seed: 1 });
  await platform.start(0);
  lengthenTheLibrary();
  keyring = await startKeyring(home.home);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  const windowId = await findWindow(session.app.child.pid);
  // No window manager runs here, so the window takes the size it is given.
  await runTool("xdotool", ["windowsize", windowId, "900", "600"]);
  await waitFor("a viewport of 900 x 600", () => script("return innerWidth === 900 && innerHeight === 600;"));
  await (await find('input[placeholder="Paste your API token here"]', "the token field")).sendKeys(TOKEN);
  await script(
    `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in with Token").click();`,
  );
  await find('[data-testid="project-card"]', "the project cards");
});

after(async () => {
  await session?.stop();
  await platform?.stop();
  keyring?.kill();
  home?.remove();
});

const PANEL = '[data-testid="transfers-dialog"] > *';
const tab = (label) => `${PANEL} [role="tab"]:nth-of-type(${label === "Uploads" ? 1 : 2})`;
const shownCount = () => script(`return document.querySelector('[data-testid="transfers-toolbar"]').textContent;`);

// A real click on a control of the row labelled `label`.
async function pressInRow(label, css, what) {
  const element = await waitFor(what, () =>
    script(
      `const row = [...document.querySelectorAll('[data-testid="transfer-row"]')]
         .find((r) => r.querySelector("span[title]")?.title === arguments[0]);
       return row?.querySelector(arguments[1]) ?? null;`,
      label,
      css,
    ),
  );
  await element.click();
}

// Scrolls the shown tab's list to its end and answers how far it could go.
// The list measures its rows as they come into view, so its end moves a
// few times on the way.
const scrollToEnd = () =>
  session.inPage(
    `const list = document.querySelector('[data-testid="transfers-list"]');
     for (let i = 0; i < 20 && list.scrollTop < list.scrollHeight - list.clientHeight - 1; i++) {
       list.scrollTop = list.scrollHeight;
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     }
     return { scrolled: list.scrollTop, overflow: list.scrollHeight - list.clientHeight };`,
  );

test("at 900 x 600 the transfers panel lies below the header and its tabs, rows, toolbar and close button take real clicks", async (t) => {
  t.after(closeWhatIsOpen);
  await press('[data-testid="transfers-button"]', "the transfers button");
  await settled(PANEL);
  await pageScreenshot(session.driver, "small-window-transfers.png");
  await press(tab("Downloads"), 'the "Downloads" tab');
  await waitFor("the downloads tab", async () => /downloads/i.test(await shownCount()));
  assertInRoom(await placement(PANEL), "the transfers panel");
  await press(tab("Uploads"), 'the "Uploads" tab');
  await waitFor("the uploads tab", async () => /uploads/i.test(await shownCount()));
  assert.match(await shownCount(), new RegExp(`${ROWS} uploads`, "i"));

  // The list scrolls inside the panel to its last row, whose controls work.
  const { scrolled, overflow } = await scrollToEnd();
  assert.ok(overflow > 0 && scrolled >= overflow - 1, `the list scrolled ${scrolled} of ${overflow}`);
  await pressInRow("clip-29.mp4", 'input[type="checkbox"]', "the last upload's check box");
  await waitFor("one upload selected", async () => /1 selected/i.test(await shownCount()));
  await press(`${PANEL} [data-testid="transfers-toolbar"] input[type="checkbox"]`, "the toolbar's check box");
  await waitFor("every upload selected", async () => new RegExp(`${ROWS} selected`, "i").test(await shownCount()));
  assertInRoom(await placement(`${PANEL} [data-testid="transfers-toolbar"]`), "the toolbar");
  assertInRoom(await placement(`${PANEL} [data-testid="transfers-footer"]`), "the footer");

  await press(tab("Downloads"), 'the "Downloads" tab');
  await waitFor("the downloads", async () => new RegExp(`${ROWS} downloads`, "i").test(await shownCount()));
  await scrollToEnd();
  await pressInRow("take-29.mov", 'button[title="Remove"]', "the last download's Remove");
  await waitFor("one download fewer", async () => new RegExp(`${ROWS - 1} downloads`, "i").test(await shownCount()));

  await press(`${PANEL} button[aria-label="Close"]`, "the panel's close button");
  await waitFor("the panel to go", async () => (await session.driver.findElements(By.css(PANEL))).length === 0);
});

// Each dialog opened as the page's own controls open it, measured at rest,
// and left by a real click on its Cancel.
const openDialogs = [
  {
    testId: "dialog-new-project",
    open: `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "New Project").click();`,
  },
  {
    testId: "dialog-rename-project",
    open: `const card = document.querySelector('[data-testid="project-card"][aria-label="' + arg + '"]');
           card.querySelector('button[aria-label="More options"]').click();
           await new Promise((r) => setTimeout(r, 100));
           [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === "Rename").click();`,
  },
  {
    testId: "dialog-delete-project",
    open: `const card = document.querySelector('[data-testid="project-card"][aria-label="' + arg + '"]');
           card.querySelector('button[aria-label="More options"]').click();
           await new Promise((r) => setTimeout(r, 100));
           [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === "Delete").click();`,
  },
  {
    testId: "dialog-new-folder",
    inProject: true,
    open: `[...document.querySelectorAll('[data-testid="upload-menu"] button')].find((b) => b.textContent.trim() === "New Folder").click();`,
  },
  ...["Rename", "Delete"].map((entry) => ({
    testId: `dialog-${entry.toLowerCase()}-video`,
    inProject: true,
    open: `const card = [...document.querySelectorAll('[data-testid="video-card"]')]
             .find((c) => c.textContent.includes(arg));
           card.querySelector('button[aria-label="More options"]').click();
           await new Promise((r) => setTimeout(r, 100));
           [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === "${entry}").click();`,
    names: [UNBROKEN_NAME, LONG_NAME],
  })),
  {
    testId: "dialog-delete-folders",
    inProject: true,
    open: `for (const row of document.querySelectorAll('[data-testid="folder-row"]')) {
             row.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));
           }
           await new Promise((r) => setTimeout(r, 100));
           document.querySelector('button[title="Delete Selected Folders"]').click();`,
    after: `document.querySelector('button[title="Clear Selection"]').click();`,
  },
  {
    testId: "dialog-delete-videos",
    inProject: true,
    open: `for (const box of document.querySelectorAll('[data-testid="video-select"]')) box.click();
           await new Promise((r) => setTimeout(r, 100));
           [...document.querySelectorAll('[data-testid="bulk-action-bar"] button')].find((b) => b.textContent.trim() === "Delete").click();`,
    after: `document.querySelector('[data-testid="bulk-action-bar"] button[aria-label="Clear selection"]').click();`,
  },
];

const cases = openDialogs.flatMap((item) => (item.names ?? [LONG_NAME]).map((name) => ({ ...item, name })));
const named = ({ testId, name }) => (name === UNBROKEN_NAME ? `${testId} of an unbroken name` : testId);

let inProject = false;
for (const item of cases) {
  test(`at 900 x 600 ${named(item)} lies below the header, inside the window`, async (t) => {
    t.after(async () => {
      await closeWhatIsOpen();
      if (item.after) await session.inPage(item.after);
    });
    if (item.inProject && !inProject) {
      await press('[data-testid="project-card"][aria-label="Spring Campaign"]', "the Spring Campaign card");
      await find('[data-testid="video-card"]', "the video cards", 30000);
      await waitFor("the long-named videos", async () =>
        script(
          `return [...document.querySelectorAll('[data-testid="video-card"]')].filter((c) => c.textContent.includes(arguments[0]) || c.textContent.includes(arguments[1])).length === 2;`,
          UNBROKEN_NAME,
          LONG_NAME,
        ),
      );
      inProject = true;
    }
    const answer = await session.inPage(item.open, item.name);
    assert.equal(answer?.thrown, undefined);
    const card = `[data-testid="${item.testId}"] > *`;
    await find(card, item.testId);
    await settled(card);
    assertInRoom(await placement(card), item.testId);
    await pageScreenshot(session.driver, `small-window-${named(item).replaceAll(" ", "-")}.png`, { settleMs: 0 });
    // The title's X and the footer's Cancel are in sight and take clicks.
    const cancel = await waitFor("Cancel", async () => {
      for (const button of await session.driver.findElements(By.css(`${card} button`))) {
        if ((await button.getText()).trim() === "Cancel") return button;
      }
      return null;
    });
    await cancel.click();
    await waitFor(`${item.testId} to go`, async () => (await session.driver.findElements(By.css(card))).length === 0);
  });
}
