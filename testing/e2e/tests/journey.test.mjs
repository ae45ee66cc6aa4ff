// A user's whole journey in the real window against the local platform:
// sign in, browse, create a project and a folder, upload files and a folder
// tree through the GTK choosers, pause and resume, wait for processing,
// download the project into a folder, close the window while the downloads
// run, start again and see every file arrive byte for byte, verify, delete,
// sign out. A screenshot of the page at each step, in both themes.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { answerMessage, chooseAllFilesIn, choosePath } from "../lib/gtk_dialogs.mjs";
import { artifactPath, askToClose, findWindow, runTool, throwawayHome, waitFor } from "../lib/harness.mjs";

const TOKEN = "e2e-journey-4b7d2e91";
const PROJECT = "Journey";

let home;
let platform;
let keyring;
let session;
let windowId;
let project;
const sources = new Map(); // path below the picked folders -> { path, sha256 }
let sourceRoot;
let downloadRoot;

// A Secret Service of this test's own on the suite's session bus.
async function startKeyring(homeDir) {
  const daemon = spawn("gnome-keyring-daemon", ["--replace", "--foreground", "--unlock", "--components=secrets"], {
    env: { ...process.env, HOME: homeDir },
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end("throwaway");
  await waitFor("the Secret Service", async () => {
    const { stdout } = await runTool("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus",
      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"]);
    return stdout.includes("boolean true");
  });
  return daemon;
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function writeSource(path, size) {
  const full = join(sourceRoot, path);
  mkdirSync(join(full, ".."), { recursive: true });
  const bytes = randomBytes(size);
  writeFileSync(full, bytes);
  sources.set(path, { path: full, sha256: sha256(bytes), size });
}

function filesUnder(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true })
    .map((name) => join(folder, String(name)))
    .filter((path) => statSync(path).isFile());
}

// The platform's control and API, straight from the test.
async function control(method, path, body) {
  const answer = await fetch(`${platform.baseUrl}/__control${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(answer.ok, `${method} ${path}: ${answer.status}`);
  return answer.json();
}

async function api(path) {
  const answer = await fetch(`${platform.baseUrl}${path}`, { headers: { Authorization: `Bearer ${TOKEN}` } });
  assert.equal(answer.status, 200, path);
  return (await answer.json()).data;
}

const projectVideos = () => api(`/api/videos?projectId=${project.id}`);

async function startApp() {
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  windowId = await findWindow(session.app.child.pid);
}

async function stopApp() {
  await session?.stop();
  await session?.app.waitExit(10000).catch(() => undefined);
  session = null;
}

// Page helpers: elements by test id or by their visible text.
const literal = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);
const withText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${literal(text)}]`);
const testId = (id) => By.css(`[data-testid="${id}"]`);
const within = (id, inner) => By.xpath(`//*[@data-testid="${id}"][.//*[normalize-space()=${literal(inner)}]]`);

async function shown(locator, what = String(locator), timeoutMs = 15000) {
  return waitFor(what, async () => {
    for (const element of await session.driver.findElements(locator)) {
      if (await element.isDisplayed()) return element;
    }
    return null;
  }, { timeoutMs });
}

async function gone(locator, what = String(locator), timeoutMs = 15000) {
  await waitFor(`${what} to go`, async () => (await session.driver.findElements(locator)).length === 0, { timeoutMs });
}

async function click(locator, what) {
  await (await shown(locator, what)).click();
}

// Menus that open while the pointer is over their button.
async function hoverAndChoose(button, item) {
  const trigger = await shown(button);
  await session.driver.actions({ async: true }).move({ origin: trigger }).perform();
  await click(withText("button", item), `the menu entry "${item}"`);
}

const script = (body, ...args) => session.driver.executeScript(body, ...args);

// The rows of the transfers panel's shown tab, as the user reads them.
const rows = () => script(`return [...document.querySelectorAll('[data-testid="transfer-row"]')].map((row) => ({
  label: row.querySelector("span[title]")?.title ?? "",
  status: row.querySelector('[data-testid="transfer-status"] span')?.textContent ?? "",
  detail: row.querySelector('[data-testid="transfer-detail"]')?.textContent ?? "",
  progress: parseFloat(row.querySelector('[data-testid="transfer-progress"]')?.style.width ?? "0"),
}));`);

const rowButton = (label, title) =>
  By.xpath(`//*[@data-testid="transfer-row"][.//span[@title=${literal(label)}]]//button[@title=${literal(title)}]`);

async function waitForRows(what, check, timeoutMs = 30000) {
  return waitFor(what, async () => {
    const list = await rows();
    return check(list) ? list : null;
  }, { timeoutMs, everyMs: 200 });
}

async function openTransfers(tab) {
  if ((await session.driver.findElements(testId("transfers-dialog"))).length === 0) {
    await click(testId("transfers-button"), "the transfers button");
  }
  await shown(testId("transfers-dialog"));
  await click(By.xpath(`//*[@data-testid="transfers-dialog"]//button[@role="tab"][normalize-space()=${literal(tab)}]`), tab);
}

async function closeTransfers() {
  await click(By.xpath('//*[@data-testid="transfers-dialog"]//button[@aria-label="Close"]'), "the panel's close button");
  await gone(testId("transfers-dialog"), "the transfers panel");
}

async function chooseTheme(theme) {
  await hoverAndChoose(withText("button", "Appearance"), theme[0].toUpperCase() + theme.slice(1));
  await waitFor(`the ${theme} theme`, async () =>
    (await script(`return document.documentElement.classList.contains("dark");`)) === (theme === "dark"));
  // The pointer leaves the menu, so that it closes before the picture.
  await session.driver.actions({ async: true }).move({ x: 5, y: 300 }).perform();
}

// The page as the web view drew it; an X capture of a compositing view can
// come out blank under Xvfb. The snapshot shows composited layers (the
// header, dialogs, scrolled lists) as of the last rendering update, which
// comes slowly here: the animations settle, then two frames pass.
async function screenshot(name) {
  await new Promise((resolve) => setTimeout(resolve, 350));
  await session.inPage("await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));");
  writeFileSync(artifactPath(`journey-${name}.png`), Buffer.from(await session.driver.takeScreenshot(), "base64"));
}

async function openFolder(name) {
  await click(By.xpath(`//*[@data-testid="folder-row"][.//span[normalize-space()=${literal(name)}]]`), `the folder "${name}"`);
}

before(async () => {
  home = throwawayHome();
  sourceRoot = join(home.home, "footage");
  downloadRoot = join(home.home, "Downloads");
  mkdirSync(downloadRoot, { recursive: true });
  writeSource("clips/clip-a.mp4", 1_500_000);
  writeSource("clips/clip-b.mp4", 1_200_000);
  writeSource("Shoot/top.mp4", 300_000);
  writeSource("Shoot/Day 1/cam-a.mp4", 250_000);
  writeSource("Shoot/Day 1/cam-b.mp4", 200_000);
  writeSource("Shoot/Day 2/cam-c.mp4", 150_000);
  keyring = await startKeyring(home.home);
  platform = new Platform({ token: TOKEN, seed: 1 });
  await platform.start(0);
});

after(async () => {
  await stopApp();
  await platform?.stop();
  keyring?.kill();
  home?.remove();
});

test("1. a token signs in; a project and one of its folders open", async () => {
  await startApp();
  const input = await shown(By.css('input[placeholder="Paste your API token here"]'), "the token field");
  await input.sendKeys(TOKEN);
  await click(withText("button", "Sign in with Token"));
  await shown(testId("main-screen"));
  await shown(within("project-card", "Spring Campaign"), "the project cards");
  await chooseTheme("light");
  await screenshot("01-light-projects");

  await click(within("project-card", "Spring Campaign"), "Spring Campaign");
  await shown(testId("project-view"));
  await openFolder("Footage");
  await waitFor("the videos of Footage", async () => (await session.driver.findElements(testId("video-card"))).length === 2);
  // A plain click also selects the folder: the summary counts what it and its subfolders can download.
  await waitFor("the selection summary", async () =>
    /^15 downloadable files/.test(await (await shown(testId("selection-summary"))).getText()));
  await screenshot("02-light-folder");
});

test("2. a new project and a new folder in it, through their dialogs", async () => {
  await click(withText("button", "Projects"));
  await click(withText("button", "New Project"));
  const field = await shown(By.css('[data-testid="dialog-new-project"] input'), "the project name field");
  await field.sendKeys(PROJECT);
  await screenshot("03-light-new-project");
  await click(withText("button", "Create Project"));
  await gone(testId("dialog-new-project"), "the New Project dialog");
  await click(within("project-card", PROJECT), `the card "${PROJECT}"`);
  await shown(testId("project-view"));
  await shown(within("empty-state", "No videos here"), "the empty project");

  await hoverAndChoose(testId("upload-menu"), "New Folder");
  await (await shown(By.css('[data-testid="dialog-new-folder"] input'), "the folder name field")).sendKeys("Rough Cuts", Key.ENTER);
  await gone(testId("dialog-new-folder"), "the New Folder dialog");
  await shown(within("folder-row", "Rough Cuts"), "the new folder");

  const workspaces = await api("/api/workspaces");
  const projects = (await Promise.all(workspaces.map((w) => api(`/api/projects?workspaceId=${w.id}`)))).flat();
  project = projects.find((p) => p.name === PROJECT);
  assert.ok(project, "the platform has the new project");
  assert.deepEqual((await api(`/api/projects/${project.id}/folders`)).map((f) => f.name), ["Rough Cuts"]);
});
