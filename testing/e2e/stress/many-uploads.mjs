// Many small files picked through the real window's Upload menu and GTK file
// chooser, in batches, against the local platform: every one must complete
// and the window must stay up. Prints one line of figures and exits 1 on any
// failure. Needs a display and a session bus (scripts/stress-window).
import { randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { Platform } from "../../platform/lib/platform.mjs";
import { startDrivenApp } from "../lib/driver.mjs";
import { chooseAllFilesIn } from "../lib/gtk_dialogs.mjs";
import { sleep, throwawayHome } from "../lib/harness.mjs";
import { startKeyring } from "../lib/keyring.mjs";
import { endStressRun } from "../lib/stress.mjs";
import { hoverAndChoose, shown as shownIn, testId, withText } from "../lib/ui.mjs";

const FILES = Number(process.env.PELLUX_STRESS_FILES ?? 1200);
const BATCHES = 6;
const TOKEN = "stress-window-5e0c2a71";
const LIMIT_MS = 60 * 60 * 1000;

const home = throwawayHome();
const platform = new Platform({ token: TOKEN, seed: 1, processingMs: 0 });
let session;
let keyring;
const started = Date.now();

function writeBatches() {
  const folders = [];
  for (let b = 0; b < BATCHES; b++) {
    const folder = join(home.home, "picks", `batch-${b + 1}`);
    mkdirSync(folder, { recursive: true });
    const count = Math.floor(FILES / BATCHES) + (b < FILES % BATCHES ? 1 : 0);
    for (let i = 0; i < count; i++) {
      writeFileSync(
        join(folder, `clip-${b + 1}-${String(i).padStart(4, "0")}.mp4`),
        randomBytes(4096 + ((i * 37) % 12289)),
      );
    }
    folders.push(folder);
  }
  return folders;
}

const shown = (locator, what) => shownIn(session.driver, locator, what);

// Files whose upload completed, each counted once however often it was sent.
async function completedFiles() {
  const answer = await fetch(`${platform.baseUrl}/__control/uploads`);
  const { uploads } = await answer.json();
  return new Set(uploads.filter((u) => u.status === "completed").map((u) => u.filename)).size;
}

async function main() {
  const folders = writeBatches();
  // Without an unlocked keyring a sign-in's store would raise a prompt over the window.
  keyring = await startKeyring(home.home);
  await platform.start(0);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  await (await shown(By.css('input[placeholder="Paste your API token here"]'), "the token field")).sendKeys(TOKEN);
  await (await shown(withText("button", "Sign in with Token"), "the sign-in button")).click();
  await shown(testId("main-screen"), "the main screen");
  await (await shown(By.xpath('//*[@data-testid="project-card"]'), "a project card")).click();
  await shown(testId("project-view"), "the project view");

  for (const folder of folders) {
    await hoverAndChoose(session.driver, testId("upload-menu"), "Upload Files");
    await chooseAllFilesIn("Open File", folder);
    await sleep(500);
  }

  let done = 0;
  let last = -1;
  let lastChange = Date.now();
  while (session.app.alive() && done < FILES && Date.now() - started < LIMIT_MS) {
    done = await completedFiles();
    if (done !== last) {
      last = done;
      lastChange = Date.now();
    } else if (Date.now() - lastChange > 5 * 60 * 1000) {
      break; // nothing moved for five minutes
    }
    await sleep(2000);
  }
  return done;
}

let done = 0;
let failure = "";
try {
  done = await main();
} catch (error) {
  failure = String(error?.stack ?? error);
}
await endStressRun({
  label: "uploads picked through the real window, completed",
  count: FILES,
  missing: FILES - done,
  started,
  failure,
  session,
  platform,
  keyring,
  home,
});
