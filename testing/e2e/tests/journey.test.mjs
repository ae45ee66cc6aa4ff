// A user's whole journey in the real window against the local platform:
// sign in, browse, create a project and a folder, upload files and a folder
// tree through the GTK choosers, pause and resume, wait for processing,
// download the project into a folder, close the window while the downloads
// run, start again and see every file arrive byte for byte, verify, delete,
// sign out; sign in again, download the project anew, Pause All and see the
// storage send nothing more, start again and resume every file to its end;
// with the stored token refused, another account downloads, and the first one,
// signed in again, resumes its paused downloads from their bytes on disk.
// A screenshot of the page at each step, in both themes.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { answerMessage, chooseAllFilesIn, choosePath } from "../lib/gtk_dialogs.mjs";
import {
  artifactPath,
  askToClose,
  filesUnder,
  findWindow,
  identifier,
  readLog,
  sleep,
  throwawayHome,
  waitFor,
} from "../lib/harness.mjs";
import { startKeyring } from "../lib/keyring.mjs";
import { hover, pageScreenshot, viewSnapshot } from "../lib/page.mjs";
import * as ui from "../lib/ui.mjs";
import { literal, testId, withText } from "../lib/ui.mjs";
import "../lib/no_criticals.mjs";

const TOKEN = "e2e-journey-4b7d2e91";
// Another account, and a fresh token of the first one's, for the last step.
const OTHER_TOKEN = "e2e-journey-other-6c1f0a3d";
const TOKEN_AGAIN = "e2e-journey-again-93b2e7c5";
// The token the test's own API calls carry.
let apiToken = TOKEN;
const PROJECT = "Journey";

let home;
let platform;
let keyring;
let session;
let windowId;
let project;
const sources = new Map(); // path below the source folder -> { path, sha256, size }
let sourceRoot;
let downloadRoot;

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function writeSource(path, size) {
  const full = join(sourceRoot, path);
  mkdirSync(join(full, ".."), { recursive: true });
  const bytes = randomBytes(size);
  writeFileSync(full, bytes);
  sources.set(path, { path: full, sha256: sha256(bytes), size });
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
  const answer = await fetch(`${platform.baseUrl}${path}`, { headers: { Authorization: `Bearer ${apiToken}` } });
  assert.equal(answer.status, 200, path);
  return (await answer.json()).data;
}

const projectVideos = () => api(`/api/videos?projectId=${project.id}`);

// Where the project's download puts a source file: under the project's name,
// in the folders the uploads went to.
const downloadedAs = (path) => join(PROJECT, path.replace(/^clips\//, "Rough Cuts/").replace(/^Shoot\//, ""));
const hashesUnder = (root) =>
  Object.fromEntries(filesUnder(root).map((path) => [relative(root, path), sha256(readFileSync(path))]));

// The project's four videos are under `root` with their sources' bytes, and
// each file that had bytes before the pause went on from them.
async function assertResumedFromDisk(root, kept, before) {
  const names = new Set((await projectVideos()).map((v) => v.filename));
  const expected = Object.fromEntries(
    [...sources.entries()]
      .filter(([path]) => names.has(path.split("/").at(-1)))
      .map(([path, s]) => [downloadedAs(path), s.sha256]),
  );
  assert.equal(Object.keys(expected).length, 4);
  assert.deepEqual(hashesUnder(root), expected);
  const ranges = platform.log
    .since(before)
    .filter((e) => e.route === "storage-get")
    .map((e) => e.range ?? "");
  for (const [path, size] of kept) {
    if (size > 0) {
      assert.ok(
        ranges.some((range) => range.startsWith(`bytes=${size}-`)),
        `${path} did not go on from its ${size} bytes`,
      );
    }
  }
}

async function startApp() {
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  windowId = await findWindow(session.app.child.pid);
}

async function stopApp() {
  await session?.stop();
  await session?.app.waitExit(10000).catch(() => undefined);
  session = null;
}

// Page helpers (lib/ui.mjs) on the session's current driver.
const within = (id, inner) => By.xpath(`//*[@data-testid="${id}"][.//*[normalize-space()=${literal(inner)}]]`);
const shown = (locator, what, timeoutMs) => ui.shown(session.driver, locator, what, timeoutMs);
const gone = (locator, what, timeoutMs) => ui.gone(session.driver, locator, what, timeoutMs);
const click = (locator, what) => ui.click(session.driver, locator, what);
const hoverAndChoose = (button, item) => ui.hoverAndChoose(session.driver, button, item);
const script = (body, ...args) => session.driver.executeScript(body, ...args);
const rows = () => ui.transferRows(session.driver);

const rowButton = (label, title) =>
  By.xpath(`//*[@data-testid="transfer-row"][.//span[@title=${literal(label)}]]//button[@title=${literal(title)}]`);

async function waitForRows(what, check, timeoutMs = 30000) {
  return waitFor(
    what,
    async () => {
      const list = await rows();
      return check(list) ? list : null;
    },
    { timeoutMs, everyMs: 200 },
  );
}

async function openTransfers(tab) {
  if ((await session.driver.findElements(testId("transfers-dialog"))).length === 0) {
    await click(testId("transfers-button"), "the transfers button");
  }
  await shown(testId("transfers-dialog"));
  await click(
    By.xpath(`//*[@data-testid="transfers-dialog"]//button[@role="tab"][normalize-space()=${literal(tab)}]`),
    tab,
  );
}

async function closeTransfers() {
  await click(
    By.xpath('//*[@data-testid="transfers-dialog"]//button[@aria-label="Close"]'),
    "the panel's close button",
  );
  await gone(testId("transfers-dialog"), "the transfers panel");
}

async function chooseTheme(theme) {
  await hoverAndChoose(withText("button", "Appearance"), theme[0].toUpperCase() + theme.slice(1));
  await waitFor(
    `the ${theme} theme`,
    async () => (await script(`return document.documentElement.classList.contains("dark");`)) === (theme === "dark"),
  );
  // The pointer leaves the menu, so that it closes before the picture.
  await session.driver.actions({ async: true }).move({ x: 5, y: 300 }).perform();
}

const screenshot = (name) => pageScreenshot(session.driver, `journey-${name}.png`);

async function openFolder(name) {
  await click(
    By.xpath(`//*[@data-testid="folder-row"][.//span[normalize-space()=${literal(name)}]]`),
    `the folder "${name}"`,
  );
}

// A step of the journey; each builds on the ones before, so after a failure
// the rest are skipped. A failed step keeps the window, the application's
// output and the platform's requests as they were.
let failedStep = null;
function step(name, body) {
  test(name, async (t) => {
    if (failedStep) {
      t.skip(`step ${failedStep} failed`);
      return;
    }
    try {
      await body();
    } catch (error) {
      failedStep = name.split(".")[0];
      if (session?.app.alive()) {
        const shot = await viewSnapshot(session.driver).catch(() => null);
        if (shot) writeFileSync(artifactPath(`journey-failed-${name.split(".")[0]}.png`), Buffer.from(shot, "base64"));
      }
      writeFileSync(
        artifactPath(`journey-failed-${name.split(".")[0]}.log`),
        [
          session?.app.output() ?? "",
          readLog(home.logFile),
          ...platform.log.entries.map((e) => `${e.method} ${e.path} ${e.status} ${e.outcome}`),
        ].join("\n"),
      );
      throw error;
    }
  });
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

async function signInWithToken(token = TOKEN) {
  const input = await shown(By.css('input[placeholder="Paste your API token here"]'), "the token field");
  await input.sendKeys(token);
  await click(withText("button", "Sign in with Token"));
  await shown(testId("main-screen"));
}

step("1. a token signs in; a project and one of its folders open", async () => {
  await startApp();
  await signInWithToken();
  await shown(within("project-card", "Spring Campaign"), "the project cards");
  await chooseTheme("light");
  await screenshot("01-light-projects");

  await click(within("project-card", "Spring Campaign"), "Spring Campaign");
  await shown(testId("project-view"));
  await openFolder("Footage");
  await waitFor(
    "the videos of Footage",
    async () => (await session.driver.findElements(testId("video-card"))).length === 2,
  );
  // A plain click also selects the folder: the summary counts what it and its subfolders can download.
  await waitFor("the selection summary", async () =>
    /^15 downloadable files/.test(await (await shown(testId("selection-summary"))).getText()),
  );
  await screenshot("02-light-folder");
});

step("2. a new project and a new folder in it, through their dialogs", async () => {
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
  await (
    await shown(By.css('[data-testid="dialog-new-folder"] input'), "the folder name field")
  ).sendKeys("Rough Cuts", Key.ENTER);
  await gone(testId("dialog-new-folder"), "the New Folder dialog");
  await shown(within("folder-row", "Rough Cuts"), "the new folder");

  const workspaces = await api("/api/workspaces");
  const projects = (await Promise.all(workspaces.map((w) => api(`/api/projects?workspaceId=${w.id}`)))).flat();
  project = projects.find((p) => p.name === PROJECT);
  assert.ok(project, "the platform has the new project");
  assert.deepEqual(
    (await api(`/api/projects/${project.id}/folders`)).map((f) => f.name),
    ["Rough Cuts"],
  );
});

step("3. files and a folder tree go up through the GTK choosers; an upload pauses and resumes", async () => {
  await chooseTheme("dark");
  // Slow enough that the first upload is still running when it is paused.
  await control("POST", "/faults", { route: "storage-put", times: "always", action: { throttleBytesPerSec: 200_000 } });
  await openFolder("Rough Cuts");
  await hoverAndChoose(testId("upload-menu"), "Upload Files");
  await chooseAllFilesIn("Open File", join(sourceRoot, "clips"), { screenshot: "journey-gtk-open-files.png" });
  await waitFor(
    "two upload cards",
    async () => (await session.driver.findElements(testId("upload-card"))).length === 2,
  );

  await openTransfers("Uploads");
  const running = await waitForRows("a running upload", (list) => list.some((r) => r.status === "Active"));
  const paused = running.find((r) => r.status === "Active").label;
  await click(rowButton(paused, "Pause"), `Pause of ${paused}`);
  await waitForRows(`${paused} paused`, (list) => list.find((r) => r.label === paused)?.status === "Paused");
  await screenshot("04-dark-upload-paused");

  // While the other upload runs to its end, the paused one stays paused and
  // is never completed on the platform.
  const other = running.find((r) => r.label !== paused).label;
  await waitForRows(`${other} sent`, (list) => list.find((r) => r.label === other)?.status === "Processing");
  assert.equal((await rows()).find((r) => r.label === paused).status, "Paused");
  const uploadOf = async (name) => (await control("GET", "/uploads")).uploads.find((u) => u.filename === name);
  assert.notEqual((await uploadOf(paused)).status, "completed");
  await control("DELETE", "/faults");
  await click(rowButton(paused, "Start"), `Start of ${paused}`);
  await waitForRows("both uploads sent", (list) => list.length === 2 && list.every((r) => r.status === "Processing"));
  await closeTransfers();

  await click(withText("button", "All Files"));
  await hoverAndChoose(testId("upload-menu"), "Upload Folder");
  await choosePath("Select Folder", join(sourceRoot, "Shoot"), { screenshot: "journey-gtk-select-folder.png" });
  await shown(within("folder-row", "Day 1"), "the folder Day 1");
  await shown(within("folder-row", "Day 2"), "the folder Day 2");
  await openTransfers("Uploads");
  await waitForRows("six uploads sent", (list) => list.length === 6 && list.every((r) => r.status === "Processing"));
  await screenshot("05-dark-processing");
});

step("4. the platform holds every upload as sent, and the uploads complete once processed", async () => {
  const uploads = (await control("GET", "/uploads")).uploads.filter((u) => u.projectId === project.id);
  assert.equal(uploads.length, 6);
  const byName = new Map([...sources.values()].map((s) => [s.path.split("/").at(-1), s.sha256]));
  for (const upload of uploads) {
    assert.equal(upload.sha256, byName.get(upload.filename), upload.filename);
  }
  for (const upload of uploads) {
    await control("POST", `/videos/${upload.videoId}/status`, { status: "READY" });
  }
  // The page polls the open project's listing every few seconds.
  await shown(within("empty-state", "No uploads"), "the uploads to complete", 30000);
  const footer = await (await shown(testId("transfers-footer"))).getText();
  assert.equal(footer, "0 completed / 0 total");
  await closeTransfers();
  await waitFor("six ready videos", async () => (await session.driver.findElements(testId("video-card"))).length === 6);
  assert.equal((await session.driver.findElements(testId("upload-card"))).length, 0);
  await screenshot("06-dark-uploaded");
});

step("5. the project downloads into a folder from the GTK chooser; closing asks first while they run", async () => {
  // Slow enough that the largest file is still coming after both close
  // prompts, however long a loaded machine takes between them (50 s).
  await control("POST", "/faults", { route: "storage-get", times: "always", action: { throttleBytesPerSec: 30_000 } });
  await click(By.css('button[title="Download All Files"]'), "Download All Files");
  await choosePath("Select Folder", downloadRoot, { screenshot: "journey-gtk-download-folder.png" });
  await shown(testId("transfers-dialog"), "the panel on its downloads tab");
  await waitForRows(
    "downloads under way",
    (list) => list.length === 6 && list.some((r) => r.status === "Active" && r.progress > 0),
  );
  assert.equal(await (await shown(testId("transfers-button"))).getAttribute("data-active"), "true");
  // It turns once every 3 s, in 30 steps a second whatever the screen's rate.
  const turning = await session.driver.executeScript(`
    const icon = document.querySelector('[data-testid="transfers-button"] > span');
    const style = getComputedStyle(icon);
    return [style.animationName, style.animationDuration, style.animationTimingFunction].join(" ");`);
  assert.equal(turning, "spin 3s steps(90)");
  await screenshot("07-dark-downloading");

  await askToClose(windowId);
  await answerMessage("Close Pellux?", "Escape", { screenshot: "journey-gtk-close-guard.png" });
  assert.ok(session.app.alive(), "the window closed although the user chose to keep it");
  await waitForRows("downloads still under way", (list) => list.some((r) => r.status === "Active"));

  await askToClose(windowId);
  await answerMessage("Close Pellux?", "Return");
  const { code, signal } = await session.app.waitExit(15000);
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, session.app.output());
  const unfinished = [...sources.values()].filter(
    (s) =>
      !filesUnder(downloadRoot).some((path) => {
        const bytes = readFileSync(path);
        return bytes.length === s.size && sha256(bytes) === s.sha256;
      }),
  );
  assert.ok(unfinished.length > 0, "every download had finished before the close");
  // What the guard kept for the next start: whatever was running or waiting
  // continues by itself, and no link is stored.
  const state = JSON.parse(readFileSync(join(home.home, ".local/share", identifier, "download-state.json"), "utf8"));
  assert.equal(state.items.length, 6);
  for (const item of state.items.filter((i) => i.status !== "completed")) {
    assert.deepEqual([item.status, item.autoResume], ["pending", true], item.filename);
  }
  assert.ok(
    state.items.every((i) => !("downloadUrl" in i)),
    "a link was stored",
  );
  await stopApp();
});

// A new start, the storage at full speed again, on the panel's downloads;
// answers the last request of the log before it.
async function restartOnDownloads() {
  await control("DELETE", "/faults");
  const before = platform.log.nextSeq - 1;
  await startApp();
  await shown(testId("main-screen"), "the main screen, still signed in");
  await openTransfers("Downloads");
  return before;
}

step("6. after a restart every download finishes, each file byte for byte the uploaded one", async () => {
  const before = await restartOnDownloads();
  await waitForRows(
    "every download done",
    (list) => list.length === 6 && list.every((r) => r.status === "Done"),
    60000,
  );
  assert.equal(await (await shown(testId("transfers-footer"))).getText(), "6 completed / 6 total");
  assert.equal(await (await shown(testId("transfers-button"))).getAttribute("data-active"), "false");
  await screenshot("08-dark-downloaded");

  const expected = Object.fromEntries([...sources.entries()].map(([path, s]) => [downloadedAs(path), s.sha256]));
  assert.deepEqual(hashesUnder(downloadRoot), expected);
  const platformHashes = await Promise.all(
    (await projectVideos()).map(async (v) => (await control("GET", `/videos/${v.id}`)).sha256),
  );
  assert.deepEqual(platformHashes.sort(), Object.values(expected).sort());
  // What had arrived before the close was kept: the unfinished files went on
  // from where they stopped.
  const resumed = platform.log
    .since(before)
    .filter((e) => e.route === "storage-get" && /^bytes=[1-9]\d*-/.test(e.range ?? ""));
  assert.ok(resumed.length > 0, "no download resumed from its bytes on disk");
});

step("7. the downloads verify; a video and a folder are deleted; the user signs out", async () => {
  const since = platform.log.entries.length;
  await click(withText("button", "Verify All"));
  await waitFor(
    "a link looked up for each download",
    async () => platform.log.entries.slice(since).filter((e) => e.route === "downloads").length === 6,
  );
  await waitForRows("every download verified", (list) => list.length === 6 && list.every((r) => r.status === "Done"));
  await closeTransfers();

  await click(within("project-card", PROJECT), `the card "${PROJECT}"`);
  await waitFor("six videos", async () => (await session.driver.findElements(testId("video-card"))).length === 6);
  const card = await shown(
    By.xpath(`//*[@data-testid="video-card"][.//span[@title="top.mp4"]]`),
    "the card of top.mp4",
  );
  await hover(session.driver, card);
  await (await card.findElement(By.css('button[aria-label="More options"]'))).click();
  await click(By.xpath('//button[@role="menuitem"][normalize-space()="Delete"]'), "the card's Delete");
  await shown(within("dialog-delete-video", "top.mp4"), "the Delete Video dialog");
  await screenshot("09-dark-delete-video");
  await click(By.xpath('//*[@data-testid="dialog-delete-video"]//button[normalize-space()="Delete"]'));
  await waitFor("five videos", async () => (await session.driver.findElements(testId("video-card"))).length === 5);
  assert.deepEqual((await projectVideos()).map((v) => v.filename).sort(), [
    "cam-a.mp4",
    "cam-b.mp4",
    "cam-c.mp4",
    "clip-a.mp4",
    "clip-b.mp4",
  ]);

  await openFolder("Day 2");
  await click(By.css('button[title="Delete Selected Folders"]'), "Delete Selected Folders");
  await shown(within("dialog-delete-folders", "Day 2"), "the Delete Folder dialog");
  await click(By.xpath('//*[@data-testid="dialog-delete-folders"]//button[normalize-space()="Delete"]'));
  await gone(within("folder-row", "Day 2"), "the folder Day 2");
  assert.deepEqual((await api(`/api/projects/${project.id}/folders`)).map((f) => f.name).sort(), [
    "Day 1",
    "Rough Cuts",
  ]);
  assert.equal((await projectVideos()).length, 4);
  await click(withText("button", "All Files"));
  await waitFor("four videos", async () => (await session.driver.findElements(testId("video-card"))).length === 4);
  await chooseTheme("light");
  await screenshot("10-light-after-deletes");

  await click(testId("account-button"));
  await click(testId("sign-out"));
  await shown(By.css('input[placeholder="Paste your API token here"]'), "the token form");
  await screenshot("11-signed-out");
});

// What the platform's storage has sent so far, and the downloads it still sends.
const storageGets = () => platform.log.entries.filter((e) => e.route === "storage-get");
const storageBytesSent = () => storageGets().reduce((sum, e) => sum + e.responseBytes, 0);

step(
  "8. Pause All with three downloads running and one queued stops every byte; a restart resumes all four",
  async () => {
    // Signed out by the step before, with an empty download list.
    await signInWithToken();
    await click(within("project-card", PROJECT), `the card "${PROJECT}"`);
    await waitFor("four videos", async () => (await session.driver.findElements(testId("video-card"))).length === 4);
    const root = join(home.home, "Downloads again");
    mkdirSync(root, { recursive: true });
    // Slow enough that none of them ends before the pause; the third run
    // waits for its link, so that its pause ends it at once.
    await control("POST", "/faults", {
      faults: [
        { route: "storage-get", times: "always", action: { throttleBytesPerSec: 20_000 } },
        { route: "downloads", skip: 2, times: 1, action: { stall: true } },
      ],
    });
    const since = platform.log.nextSeq - 1;
    await click(By.css('button[title="Download All Files"]'), "Download All Files");
    await choosePath("Select Folder", root);
    await shown(testId("transfers-dialog"), "the panel on its downloads tab");
    await waitForRows(
      "three downloads running and one queued",
      (list) =>
        list.length === 4 &&
        list.filter((r) => r.status === "Active").length === 3 &&
        list.filter((r) => r.status === "Queued").length === 1,
    );
    await waitFor("bytes of two downloads and the third one's link asked for", () => {
      const later = platform.log.since(since);
      const sending = later.filter((e) => e.route === "storage-get" && e.responseBytes > 0);
      const asking = later.filter((e) => e.route === "downloads" && e.outcome === "stalled");
      return new Set(sending.map((e) => e.path)).size === 2 && asking.length === 1;
    });

    await click(withText("button", "Pause All"));
    await waitForRows("every download paused", (list) => list.length === 4 && list.every((r) => r.status === "Paused"));
    await screenshot("12-light-paused");
    await waitFor("the storage to see every download end", () => storageGets().every((e) => e.outcome !== "open"), {
      timeoutMs: 5000,
    });
    const sentAtPause = storageBytesSent();
    await sleep(5000);
    assert.equal(storageBytesSent(), sentAtPause, "download bytes went out after the panel said paused");
    assert.deepEqual(
      storageGets().filter((e) => e.outcome === "open"),
      [],
      "a download runs although the panel says paused",
    );
    assert.ok((await rows()).every((r) => r.status === "Paused"));

    // Paused by the user, nothing runs: the window closes without asking, and
    // the next start shows the four as they were left.
    await askToClose(windowId);
    const { code, signal } = await session.app.waitExit(15000);
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, session.app.output());
    await stopApp();
    const kept = new Map(filesUnder(root).map((path) => [relative(root, path), readFileSync(path).length]));
    assert.ok(
      [...kept.values()].some((size) => size > 0),
      "nothing arrived before the pause",
    );
    const before = await restartOnDownloads();
    await waitForRows(
      "the four downloads, paused",
      (list) => list.length === 4 && list.every((r) => r.status === "Paused"),
    );
    await click(withText("button", "Resume All"));
    await waitForRows(
      "every download done",
      (list) => list.length === 4 && list.every((r) => r.status === "Done"),
      60000,
    );
    await screenshot("13-light-resumed");

    await assertResumedFromDisk(root, kept, before);
  },
);

step(
  "9. a refused stored token: another account signs in and downloads; the first signs in again and its paused downloads resume from their bytes on disk",
  async () => {
    // The first account starts afresh and leaves the project's downloads paused part way.
    if ((await session.driver.findElements(testId("transfers-dialog"))).length > 0) await closeTransfers();
    await click(testId("account-button"));
    await click(testId("sign-out"));
    await signInWithToken();
    await click(within("project-card", PROJECT), `the card "${PROJECT}"`);
    await waitFor("four videos", async () => (await session.driver.findElements(testId("video-card"))).length === 4);
    const root = join(home.home, "Downloads paused");
    mkdirSync(root, { recursive: true });
    await control("POST", "/faults", {
      route: "storage-get",
      times: "always",
      action: { throttleBytesPerSec: 20_000 },
    });
    const since = platform.log.nextSeq - 1;
    await click(By.css('button[title="Download All Files"]'), "Download All Files");
    await choosePath("Select Folder", root);
    await shown(testId("transfers-dialog"), "the panel on its downloads tab");
    await waitFor("bytes of three downloads", () => {
      const sending = platform.log.since(since).filter((e) => e.route === "storage-get" && e.responseBytes > 0);
      return new Set(sending.map((e) => e.path)).size === 3;
    });
    await click(withText("button", "Pause All"));
    await waitForRows("every download paused", (list) => list.length === 4 && list.every((r) => r.status === "Paused"));
    await waitFor("the storage to see every download end", () => storageGets().every((e) => e.outcome !== "open"), {
      timeoutMs: 5000,
    });
    await askToClose(windowId);
    assert.deepEqual(await session.app.waitExit(15000).then(({ code, signal }) => ({ code, signal })), {
      code: 0,
      signal: null,
    });
    await stopApp();
    const kept = new Map(filesUnder(root).map((path) => [relative(root, path), readFileSync(path).length]));
    assert.ok(
      [...kept.values()].some((size) => size > 0),
      "nothing arrived before the pause",
    );

    // The platform no longer takes the stored token; another account has one of its own.
    await control("DELETE", "/faults");
    await control("POST", "/accounts", { token: TOKEN, refused: true });
    await control("POST", "/accounts", { token: OTHER_TOKEN, id: "usr_other", displayName: "Other Tester" });
    await control("POST", "/accounts", { token: TOKEN_AGAIN, id: platform.library.user.id });
    apiToken = TOKEN_AGAIN;
    await startApp();
    await shown(By.css('input[placeholder="Paste your API token here"]'), "the token form after the refused token");
    await screenshot("14-light-token-refused");

    // The other account downloads the project into a folder of its own and
    // sees nothing of the first one's downloads.
    await signInWithToken(OTHER_TOKEN);
    await click(within("project-card", PROJECT), `the card "${PROJECT}"`);
    await waitFor("four videos", async () => (await session.driver.findElements(testId("video-card"))).length === 4);
    const otherRoot = join(home.home, "Downloads of another account");
    mkdirSync(otherRoot, { recursive: true });
    await click(By.css('button[title="Download All Files"]'), "Download All Files");
    await choosePath("Select Folder", otherRoot);
    await shown(testId("transfers-dialog"), "the panel on its downloads tab");
    await waitForRows(
      "the other account's downloads done",
      (list) => list.length === 4 && list.every((r) => r.status === "Done"),
      60000,
    );
    await screenshot("15-light-other-account");
    assert.equal(filesUnder(otherRoot).length, 4);
    assert.deepEqual(new Map(filesUnder(root).map((path) => [relative(root, path), readFileSync(path).length])), kept);
    await closeTransfers();
    await click(testId("account-button"));
    await click(testId("sign-out"));

    // The first account signs in again and finds its paused downloads.
    await signInWithToken(TOKEN_AGAIN);
    await openTransfers("Downloads");
    await waitForRows(
      "the first account's downloads, paused",
      (list) => list.length === 4 && list.every((r) => r.status === "Paused"),
    );
    await screenshot("16-light-first-account-again");
    const before = platform.log.nextSeq - 1;
    await click(withText("button", "Resume All"));
    await waitForRows(
      "every download done",
      (list) => list.length === 4 && list.every((r) => r.status === "Done"),
      60000,
    );
    await assertResumedFromDisk(root, kept, before);
  },
);
