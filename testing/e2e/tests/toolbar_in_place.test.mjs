// The transfers panel's controls stay where the pointer found them: a click
// aimed at "Pause All" while downloads finish around it pauses the downloads
// and presses nothing else, however the toolbar's offer changes meanwhile,
// and the tabs keep their place whether their activity dot shows or not.
// A button not offered, a set of buttons not shown and a dot that is off keep
// their room, unseen.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By, Origin } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { identifier, throwawayHome, waitFor } from "../lib/harness.mjs";
import { startKeyring, stopKeyring } from "../lib/keyring.mjs";
import "../lib/no_criticals.mjs";
import { pageScreenshot } from "../lib/page.mjs";

const TOKEN = "e2e-toolbar-in-place-5a1c";
// Two long downloads that the storage sends slowly, so they run to the end
// of the test, and a short one whose bytes are held until the test lets
// them go.
const SLOW = ["slow-a", "slow-b"];
const QUICK = "quick-c";

let home;
let platform;
let keyring;
let session;

function writeStoredLists() {
  const folder = join(home.home, "Downloads");
  mkdirSync(folder, { recursive: true });
  const items = [...SLOW, QUICK].map((videoId) => ({
    videoId,
    filename: `${videoId}.mov`,
    relativePath: `${videoId}.mov`,
    rootName: "",
    folderId: null,
    localPath: join(folder, `${videoId}.mov`),
    sizeBytes: String(platform.store.videos.get(videoId).size),
    progress: 0,
    status: "paused",
  }));
  const data = join(home.home, ".local/share", identifier);
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, "download-state.json"), JSON.stringify({ version: 2, savedAt: Date.now(), items }));
}

const script = (body, ...args) => session.driver.executeScript(body, ...args);
const PANEL = '[data-testid="transfers-dialog"] > *';

// The panel's rows as the user reads them, by label.
const rows = () =>
  script(`return Object.fromEntries([...document.querySelectorAll('[data-testid="transfer-row"]')].map((row) => [
    row.querySelector("span[title]")?.title ?? "",
    row.querySelector('[data-testid="transfer-status"] span')?.textContent ?? "",
  ]));`);

const waitForRows = (what, check, timeoutMs = 30000) =>
  waitFor(
    what,
    async () => {
      const shown = await rows();
      return check(shown) ? shown : null;
    },
    { timeoutMs, everyMs: 100 },
  );

// Where the tabs and each toolbar button the user can see now are, by text;
// and the room every toolbar button and tab dot takes, seen or not.
const places = () =>
  script(
    `const panel = document.querySelector(arguments[0]);
    const boxOf = (element) => {
      const { left, top, width, height } = element.getBoundingClientRect();
      return { left, top, width, height };
    };
    const roomOf = (element) => ({ ...boxOf(element), visibility: getComputedStyle(element).visibility });
    const allButtons = [...panel.querySelectorAll('[data-testid="transfers-toolbar"] button')];
    const shownButtons = allButtons.filter((button) => getComputedStyle(button).visibility === "visible");
    return {
      tabs: [...panel.querySelectorAll('[role="tab"]')].map((tab) => [tab.textContent, boxOf(tab)]),
      buttons: Object.fromEntries(shownButtons.map((button) => [button.textContent, boxOf(button)])),
      slots: Object.fromEntries(allButtons.map((button) => [button.textContent, roomOf(button)])),
      dots: [...panel.querySelectorAll('[role="tab"] > span[aria-hidden]')].map(roomOf),
    };`,
    PANEL,
  );

const SLOTS = ["Pause All", "Resume All", "Verify All", "Clear Completed", "Clear All", "Pause", "Resume", "Clear"];

// Every slot and dot has its room at every stage; only its visibility tells
// whether it shows.
function assertRoomKept(seen, stage) {
  assert.deepEqual(Object.keys(seen.slots).sort(), [...SLOTS].sort(), `the toolbar's buttons ${stage}`);
  assert.equal(seen.dots.length, 2, `the tabs' dots ${stage}`);
  for (const [what, room] of [...Object.entries(seen.slots), ...seen.dots.map((dot, i) => [`dot ${i + 1}`, dot])]) {
    assert.ok(room.width > 0 && room.height > 0, `${what} has no room ${stage}: ${JSON.stringify(room)}`);
    assert.ok(["visible", "hidden"].includes(room.visibility), `${what} ${stage}: ${room.visibility}`);
  }
}

// A real click once the panel has stopped moving in.
async function press(locator, what) {
  await waitFor(`${what} to take a click`, async () => {
    const element = (await session.driver.findElements(locator))[0];
    if (!element || !(await element.isDisplayed())) return false;
    const still = await session.inPage(
      `const at = () => JSON.stringify(arg.getBoundingClientRect());
       const before = at();
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
       return at() === before;`,
      element,
    );
    if (!still) return false;
    await element.click();
    return true;
  });
}

const toolbarButton = (label) =>
  By.xpath(`//*[@data-testid="transfers-toolbar"]//button[not(@aria-hidden) and normalize-space()="${label}"]`);

before(async () => {
  home = throwawayHome();
  platform = new Platform({ token: TOKEN });
  await platform.start(0);
  for (const [index, videoId] of [...SLOW, QUICK].entries()) {
    platform.store.addVideo({
      id: videoId,
      filename: `${videoId}.mov`,
      size: videoId === QUICK ? 40_000 : 4_000_000,
      patternSeed: index + 1,
    });
  }
  writeStoredLists();
  keyring = await startKeyring(home.home);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  const field = await waitFor(
    "the token field",
    async () => (await session.driver.findElements(By.css('input[placeholder="Paste your API token here"]')))[0],
  );
  await field.sendKeys(TOKEN);
  await script(
    `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in with Token").click();`,
  );
  await waitFor(
    "the signed-in screen",
    async () => (await session.driver.findElements(By.css('[data-testid="transfers-button"]'))).length > 0,
  );
});

after(async () => {
  await session?.stop();
  await platform?.stop();
  if (keyring) await stopKeyring(keyring);
  home?.remove();
});

test("a click aimed at Pause All while a download finishes pauses the rest and clears nothing", async () => {
  await press(By.css('[data-testid="transfers-button"]'), "the transfers button");
  await press(By.css(`${PANEL} [role="tab"]:nth-of-type(2)`), 'the "Downloads" tab');
  await waitForRows("the three stored downloads, paused", (shown) =>
    [...SLOW, QUICK].every((videoId) => shown[`${videoId}.mov`] === "Paused"),
  );
  const atRest = await places();

  for (const videoId of SLOW) {
    platform.faults.add({ route: "storage-get", videoId, times: "always", action: { throttleBytesPerSec: 20_000 } });
  }
  const { fault: hold } = platform.faults.add({
    route: "storage-get",
    videoId: QUICK,
    times: "always",
    action: { stall: true },
  });
  await press(toolbarButton("Resume All"), '"Resume All"');
  await waitForRows("the three downloads running", (shown) => Object.values(shown).every((s) => s === "Active"));
  const running = await places();
  const pauseAll = running.buttons["Pause All"];
  assert.ok(pauseAll, `no "Pause All" among ${Object.keys(running.buttons)}`);

  // The pointer rests on "Pause All" while the short download ends and the
  // toolbar offers what a finished download allows.
  const aim = { x: Math.round(pauseAll.left + pauseAll.width / 2), y: Math.round(pauseAll.top + pauseAll.height / 2) };
  await session.driver
    .actions({ async: true })
    .move({ origin: Origin.VIEWPORT, ...aim })
    .perform();
  platform.faults.faults = platform.faults.faults.filter((fault) => fault.id !== hold.id);
  platform.releaseHeld();
  await waitForRows("the short download done", (shown) => shown[`${QUICK}.mov`] === "Done", 30000);
  const finished = await places();
  assert.ok(finished.buttons["Clear Completed"], `no "Clear Completed" among ${Object.keys(finished.buttons)}`);
  await pageScreenshot(session.driver, "toolbar-in-place-finished.png");

  await session.driver
    .actions({ async: true })
    .move({ origin: Origin.VIEWPORT, ...aim })
    .click()
    .perform();
  const pressed = await waitForRows(
    "the long downloads paused, or something else pressed",
    (shown) => shown[`${QUICK}.mov`] !== "Done" || SLOW.every((videoId) => shown[`${videoId}.mov`] !== "Active"),
    15000,
  ).catch(() => rows());
  assert.deepEqual(pressed, { "slow-a.mov": "Paused", "slow-b.mov": "Paused", "quick-c.mov": "Done" });

  // Nothing the user could see moved while the offer changed.
  for (const [stage, seen] of [
    ["running", running],
    ["finished", finished],
  ]) {
    assert.deepEqual(seen.tabs, atRest.tabs, `the tabs moved between at rest and ${stage}`);
  }
  for (const [label, box] of Object.entries(finished.buttons)) {
    for (const [stage, seen] of [
      ["at rest", atRest],
      ["running", running],
    ]) {
      if (seen.buttons[label]) assert.deepEqual(box, seen.buttons[label], `"${label}" moved from ${stage}`);
    }
  }

  // With rows selected the toolbar offers the other set in the same place:
  // its first button where the list's first one is.
  await press(By.css(`${PANEL} [data-testid="transfers-toolbar"] input[aria-label="Select all"]`), '"Select all"');
  const selected = await waitFor("the selection's buttons", async () => {
    const seen = await places();
    return seen.buttons.Clear ? seen : null;
  });
  for (const [stage, seen] of [
    ["at rest", atRest],
    ["running", running],
    ["finished", finished],
    ["with rows selected", selected],
  ]) {
    assertRoomKept(seen, stage);
  }
  const boxOnly = ({ visibility: _, ...box }) => box;
  assert.equal(selected.slots.Pause.left, atRest.slots["Pause All"].left, "the selection's buttons start elsewhere");
  for (const label of SLOTS.slice(0, 5)) {
    assert.deepEqual(boxOnly(selected.slots[label]), boxOnly(atRest.slots[label]), `the slot of "${label}" moved`);
  }
});

// The pids below `pid` now, with their start times, read straight from /proc.
function processesBelow(pid) {
  const children = readdirSync(`/proc/${pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number),
  );
  return children.flatMap((child) => [[child, startTimeOf(child)], ...processesBelow(child)]);
}

function startTimeOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return fields[0] === "Z" ? null : fields[19];
  } catch {
    return null;
  }
}

test("ending the session leaves nothing running that the app or the keyring started, and the home goes", async () => {
  const below = processesBelow(session.app.child.pid);
  assert.ok(below.length > 0, "the web engine's processes were not found");
  await session.stop();
  await stopKeyring(keyring);
  const running = below.filter(([pid, started]) => startTimeOf(pid) === started);
  assert.deepEqual(running, [], "processes the app started still run");
  assert.notEqual(keyring.exitCode ?? keyring.signalCode, null, "the keyring daemon still runs");
  home.remove();
  assert.ok(!existsSync(home.home));
});
