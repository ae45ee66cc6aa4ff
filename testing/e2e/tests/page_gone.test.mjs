// A page that held the window's close and then went away (its web process
// died, or it was reloaded) no longer holds it: the window still closes.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { afterEach, test } from "node:test";
import { startDrivenApp } from "../lib/driver.mjs";
import { askToClose, findWindow, readLog, throwawayHome, waitFor } from "../lib/harness.mjs";
import "../lib/no_criticals.mjs";

// Every process below `pid`, through /proc.
function descendants(pid) {
  const out = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    let children = "";
    try {
      children = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8");
    } catch {
      continue;
    }
    for (const child of children.trim().split(/\s+/).filter(Boolean).map(Number)) {
      out.push(child, ...descendants(child));
    }
  }
  return out;
}

const commandName = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

let home;
let session;

afterEach(async () => {
  await session?.stop();
  home?.remove();
});

async function appHoldingClose() {
  home = throwawayHome();
  session = await startDrivenApp(home.home);
  const windowId = await findWindow(session.app.child.pid);
  await waitFor("the page", async () => (await session.driver.getTitle()) === "Pellux Downloader");
  await session.inPage(`
    const bridge = window.__PELLUX__;
    const eventId = await bridge.invoke("plugin:event|listen", { event: "pellux://close-requested" });
    (bridge.listeners["pellux://close-requested"] ??= {})[eventId] = () => {};`);
  return windowId;
}

async function closesWithExitCode0(windowId) {
  await askToClose(windowId);
  const { code, signal } = await session.app.waitExit(15000);
  assert.equal(signal, null);
  assert.equal(code, 0, session.app.output());
}

test("the web process dying is logged, and the window still closes with exit code 0", async () => {
  const windowId = await appHoldingClose();
  const webProcesses = await waitFor("the web process", async () => {
    const found = descendants(session.app.child.pid).filter((pid) => commandName(pid).startsWith("WebKitWebProces"));
    return found.length ? found : null;
  });
  for (const pid of webProcesses) process.kill(pid, "SIGKILL");
  await waitFor("the crash record", async () => /\[ERROR\] the web process crashed/.test(readLog(home.logFile)));
  await closesWithExitCode0(windowId);
});

test("after a reload the window closes with exit code 0", async () => {
  const windowId = await appHoldingClose();
  const loads = () => readLog(home.logFile).split("page loaded:").length - 1;
  const before = loads();
  await session.driver.navigate().refresh();
  await waitFor("the second page load", async () => loads() > before);
  await closesWithExitCode0(windowId);
});
