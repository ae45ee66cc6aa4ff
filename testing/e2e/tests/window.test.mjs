// The application itself (bin/pellux, no automation code): its window, the
// page it paints, its log file, and a clean exit when the window is closed.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { connect } from "node:net";
import { join } from "node:path";
import {
  LOG_LINE,
  appEnv,
  askToClose,
  binDir,
  colourCount,
  findWindow,
  freePort,
  minSizeHints,
  runTool,
  readLog,
  screenshotWindow,
  start,
  throwawayHome,
  waitFor,
  windowExists,
  windowGeometry,
  windowTitle,
} from "../lib/harness.mjs";
import "../lib/no_criticals.mjs";

let home;
let app;
let windowId;
let inspectorPorts;

before(async () => {
  home = throwawayHome();
  // Set on purpose: the application must not open an inspector listener.
  inspectorPorts = [await freePort(), await freePort()];
  app = start(
    join(binDir, "pellux"),
    [],
    appEnv(home.home, {
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPorts[0]}`,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPorts[1]}`,
    }),
  );
  windowId = await findWindow(app.child.pid);
});

function listening(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

after(() => {
  app?.kill();
  home?.remove();
});

test('the window is "Pellux", 1100 x 760, and cannot be made smaller than 900 x 600', async () => {
  assert.equal(await windowTitle(windowId), "Pellux");
  assert.deepEqual(await windowGeometry(windowId), { width: 1100, height: 760 });
  assert.deepEqual(await minSizeHints(windowId), { width: 900, height: 600 });
});

test("the window carries the 32 x 32 application icon", async () => {
  // xprop draws the icon in shades of block characters.
  const { stdout } = await runTool("xprop", ["-id", windowId, "_NET_WM_ICON"]);
  assert.match(stdout, /Icon \(32 x 32\):/);
  const art = stdout.split(/Icon \(32 x 32\):/)[1];
  assert.ok(new Set(art.replace(/\s/g, "")).size >= 2, "the icon is a flat colour");
});

test("the embedded page is painted", async () => {
  // Poll until the page has drawn more than a flat background.
  const shot = await waitFor(
    "a painted page",
    async () => {
      const path = await screenshotWindow(windowId, "window.png");
      return (await colourCount(path)) > 5 ? path : null;
    },
    { timeoutMs: 20000, everyMs: 250 },
  );
  assert.ok(shot);
});

test("no remote-inspector listener opens, although the variables are set", async () => {
  for (const port of inspectorPorts) assert.equal(await listening(port), false, `port ${port} is listening`);
});

test("start-up and the page load are in the log file, one record per line", async () => {
  const log = await waitFor("the page load record", async () => {
    const text = readLog(home.logFile);
    return text.includes("page loaded: pellux://localhost/index.html") ? text : null;
  });
  assert.match(log, /\[INFO\] starting Pellux 1\.0\.3\n/);
  for (const line of log.trimEnd().split("\n")) assert.match(line, LOG_LINE);
});

test("closing the window from outside ends the process with exit code 0", async () => {
  await askToClose(windowId);
  const { code, signal } = await app.waitExit(15000);
  assert.equal(signal, null);
  assert.equal(code, 0, app.output());
  assert.equal(await windowExists(windowId), false);
});
