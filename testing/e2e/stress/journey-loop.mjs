// A user's short journey, over and over, in the real window at its smallest
// size (900 × 600), against the local platform: sign in with the browser,
// leave the keyring's "Choose password for new keyring" prompt open 12 s and
// cancel it, pick three files one by one by their typed paths in the GTK file
// chooser, select and pause all uploads, wait 10 s, close the panel, sign out.
// Prints one line of figures and exits 1 unless every cycle ran and the
// window is up at the end. Needs a display and a session bus
// (scripts/stress-window).
import { randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { choosePath, keys } from "../lib/gtk_dialogs.mjs";
import { findWindow, runTool, sleep, throwawayHome, waitFor, windowExists } from "../lib/harness.mjs";
import { keyringPrompt, startKeyring } from "../lib/keyring.mjs";
import { endStressRun } from "../lib/stress.mjs";
import { click, gone, hoverAndChoose, shown, testId, transferRows, withText } from "../lib/ui.mjs";

const CYCLES = Number(process.env.PELLUX_STRESS_CYCLES ?? 20);
const PROMPT_HELD_MS = 12_000;
const PAUSED_MS = 10_000;
const FILE_BYTES = 3 * 1024 * 1024;

const home = throwawayHome();
const platform = new Platform({
  seed: 1,
  processingMs: 0,
  device: { intervalSeconds: 1, expiresInSeconds: 300, autoApproveMs: null },
});
let session;
let keyring;
const started = Date.now();
const figures = { cycles: 0, prompts: 0, picked: 0, paused: 0 };

const driver = () => session.driver;

function writeCycleFiles(cycle) {
  const folder = join(home.home, "picks", `cycle-${cycle}`);
  mkdirSync(folder, { recursive: true });
  return [1, 2, 3].map((n) => {
    const path = join(folder, `take-${cycle}-${n}.mp4`);
    writeFileSync(path, randomBytes(FILE_BYTES));
    return path;
  });
}

async function approvePendingCode() {
  const code = await waitFor("a pending device code", async () => {
    const pending = platform.grants.list().filter((grant) => grant.state === "pending");
    return pending.at(-1)?.userCode;
  });
  const answer = await fetch(`${platform.baseUrl}/__control/device`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ userCode: code, decision: "approve" }),
  });
  if (!answer.ok) throw new Error(`approving ${code}: ${answer.status}`);
}

// Each prompt the token's store raises is left open, then cancelled from the
// keyboard; the store then fails and the page goes on signed in.
async function cancelKeyringPrompts() {
  const first = await waitFor("the keyring's prompt", keyringPrompt, { timeoutMs: 30000 });
  for (
    let prompt = first;
    prompt;
    prompt = await waitFor("another prompt", keyringPrompt, { timeoutMs: 2000 }).catch(() => null)
  ) {
    figures.prompts++;
    await sleep(PROMPT_HELD_MS);
    await keys(prompt, "Escape");
    await waitFor("the prompt to go", async () => !(await windowExists(prompt)), { timeoutMs: 10000 });
  }
}

async function signInWithBrowser() {
  await click(driver(), withText("button", "Sign in with browser"), "Sign in with browser");
  await approvePendingCode();
  await cancelKeyringPrompts();
  await shown(driver(), testId("main-screen"), "the main screen", 30000);
}

async function uploadByTypedPaths(paths) {
  await click(driver(), By.xpath('//*[@data-testid="project-card"]'), "a project card");
  await shown(driver(), testId("project-view"), "the project view");
  for (const path of paths) {
    await hoverAndChoose(driver(), testId("upload-menu"), "Upload Files");
    await choosePath("Open File", path);
    figures.picked++;
  }
}

// The panel's Uploads tab: every row selected with the toolbar's box, then
// paused with its Pause, the picked ones seen paused.
async function pauseAllUploads(paths) {
  const names = paths.map((path) => path.split("/").at(-1));
  await click(driver(), testId("transfers-button"), "the transfers button");
  await shown(driver(), testId("transfers-dialog"), "the transfers panel");
  await click(
    driver(),
    By.xpath('//*[@data-testid="transfers-dialog"]//button[@role="tab"][normalize-space()="Uploads"]'),
    "the Uploads tab",
  );
  const listed = async () => {
    const rows = await transferRows(driver());
    return names.map((name) => rows.find((row) => row.label === name));
  };
  await waitFor("the three uploads in the panel", async () => (await listed()).every(Boolean), { timeoutMs: 30000 });
  await click(driver(), By.css('[data-testid="transfers-toolbar"] input[aria-label="Select all"]'), "Select all");
  await click(driver(), By.xpath('//*[@data-testid="transfers-toolbar"]//button[normalize-space()="Pause"]'), "Pause");
  await waitFor("the three uploads paused", async () => (await listed()).every((row) => row?.status === "Paused"), {
    timeoutMs: 30000,
  }).catch(async (error) => {
    throw new Error(`${error.message}; the rows: ${JSON.stringify(await transferRows(driver()))}`);
  });
  figures.paused += names.length;
}

async function closePanelAndSignOut() {
  await click(
    driver(),
    By.xpath('//*[@data-testid="transfers-dialog"]//button[@aria-label="Close"]'),
    "the panel's close button",
  );
  await gone(driver(), testId("transfers-dialog"), "the transfers panel");
  await click(driver(), testId("account-button"), "the account button");
  await click(driver(), testId("sign-out"), "Sign Out");
  await shown(driver(), withText("button", "Sign in with browser"), "the sign-in screen", 30000);
}

async function main() {
  // No login keyring: each sign-in's store raises the prompter.
  keyring = await startKeyring(home.home, { loginKeyring: false });
  await platform.start(0);
  // Slow enough that the picked uploads are still running when they are paused.
  await fetch(`${platform.baseUrl}/__control/faults`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ route: "storage-put", times: "always", action: { throttleBytesPerSec: 50_000 } }),
  });
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  const windowId = await findWindow(session.app.child.pid);
  await runTool("xdotool", ["windowsize", windowId, "900", "600"]);
  for (let cycle = 1; cycle <= CYCLES && session.app.alive(); cycle++) {
    const paths = writeCycleFiles(cycle);
    await signInWithBrowser();
    await uploadByTypedPaths(paths);
    await pauseAllUploads(paths);
    await sleep(PAUSED_MS);
    await closePanelAndSignOut();
    figures.cycles++;
  }
}

let failure = "";
try {
  await main();
} catch (error) {
  failure = String(error?.stack ?? error);
}
await endStressRun({
  label: "journey cycles in the real window at 900 x 600, window up",
  count: CYCLES,
  missing: CYCLES - figures.cycles,
  started,
  failure,
  details: [
    `${figures.cycles} cycles, ${figures.prompts} keyring prompts held ${PROMPT_HELD_MS / 1000} s and cancelled, ` +
      `${figures.picked} files picked by typed path, ${figures.paused} uploads paused`,
  ],
  session,
  platform,
  keyring,
  home,
});
