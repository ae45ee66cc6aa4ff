// A web process that dies is logged, and the window can still be closed
// although the dead page had asked to hold close requests.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, test } from "node:test";
import { startDrivenApp } from "../lib/driver.mjs";
import { askToClose, findWindow, readLog, throwawayHome, waitFor } from "../lib/harness.mjs";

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
let app;
let session;

after(async () => {
  await session?.stop();
  home?.remove();
});

test("the web process ending is logged, and the window still closes with exit code 0", async () => {
  home = throwawayHome();
  session = await startDrivenApp(home.home);
  app = session.app;
  const windowId = await findWindow(app.child.pid);
  await waitFor("the page", async () => (await session.driver.getTitle()) === "Pellux Downloader");
  // The page holds close requests; its death must let them go again.
  await session.inPage(`
    const bridge = window.__PELLUX__;
    const eventId = await bridge.invoke("plugin:event|listen", { event: "pellux://close-requested" });
    (bridge.listeners["pellux://close-requested"] ??= {})[eventId] = () => {};`);

  const webProcesses = await waitFor("the web process", async () => {
    const found = descendants(app.child.pid).filter((pid) => commandName(pid).startsWith("WebKitWebProces"));
    return found.length ? found : null;
  });
  for (const pid of webProcesses) process.kill(pid, "SIGKILL");
  await waitFor("the crash record", async () => /\[ERROR\] the web process crashed/.test(readLog(home.logFile)));

  await askToClose(windowId);
  const { code, signal } = await app.waitExit(15000);
  assert.equal(signal, null);
  assert.equal(code, 0, app.output());
});
