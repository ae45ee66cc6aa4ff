// The page in the real window talks to native code through the bridge: command
// round trips, events, refusals, and the close request the page may hold.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startDrivenApp } from "../lib/driver.mjs";
import { choosePath, dismissChooser } from "../lib/gtk_dialogs.mjs";
import "../lib/no_criticals.mjs";
import { viewSnapshot } from "../lib/page.mjs";
import {
  askToClose,
  colourCount,
  exactName,
  freePort,
  runTool,
  screenshotWindow,
  findWindow,
  pngSize,
  readLog,
  sleep,
  throwawayHome,
  waitFor,
  windowExists,
  windowTitle,
  artifactPath,
  identifier,
} from "../lib/harness.mjs";

let home;
let session;
let windowId;

// One call through the page's bridge: {ok} or {error}.
const CALL = `return window.__PELLUX__.invoke(arg.cmd, arg.args).then((ok) => ({ ok }), (error) => ({ error }));`;
const call = (cmd, args = {}) => session.inPage(CALL, { cmd, args });

// The default program for web and mail links in the throwaway home: a script
// that only writes down what it was given.
function installDefaultOpener(homeDir) {
  const opened = join(homeDir, "opened.txt");
  const script = join(homeDir, "record-opened.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(homeDir, ".local/share/applications"), { recursive: true });
  writeFileSync(
    join(homeDir, ".local/share/applications/e2e-opener.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Recorder",
      `Exec=${script} %u`,
      "NoDisplay=true",
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;",
      "",
    ].join("\n"),
  );
  mkdirSync(join(homeDir, ".config"), { recursive: true });
  writeFileSync(
    join(homeDir, ".config/mimeapps.list"),
    [
      "[Default Applications]",
      "x-scheme-handler/http=e2e-opener.desktop",
      "x-scheme-handler/https=e2e-opener.desktop",
      "x-scheme-handler/mailto=e2e-opener.desktop",
      "",
    ].join("\n"),
  );
  return () => (existsSync(opened) ? readFileSync(opened, "utf8") : "");
}
let openedUrls;

before(async () => {
  home = throwawayHome();
  openedUrls = installDefaultOpener(home.home);
  session = await startDrivenApp(home.home);
  windowId = await findWindow(session.app.child.pid);
  await waitFor("the page", async () => (await session.driver.getTitle()) === "Pellux Downloader");
});

after(async () => {
  await session?.stop();
  home?.remove();
});

test("the page's local storage is kept under the application's identifier", async () => {
  await session.inPage(`localStorage.setItem("pellux_e2e_probe", "kept"); return true;`);
  const folder = join(home.home, ".local/share", identifier, "webview", "localstorage");
  await waitFor("the local storage file", async () => existsSync(folder) && readdirSync(folder).length > 0);
});

test("the embedded page is the app's own, secure, and rendered into #root", async () => {
  const page = await session.inPage(`return {
    origin: location.origin, href: location.href, secure: isSecureContext,
    bridge: typeof window.__PELLUX__?.invoke, rendered: document.getElementById("root")?.childElementCount ?? 0 };`);
  assert.deepEqual(page, {
    origin: "pellux://localhost",
    href: "pellux://localhost/index.html",
    secure: true,
    bridge: "function",
    rendered: page.rendered,
  });
  assert.ok(page.rendered > 0, "the page rendered nothing into #root");

  // The page may still be fading in; poll until it shows more than its background.
  const path = artifactPath("page.png");
  const png = await waitFor(
    "a screenshot that is not blank",
    async () => {
      const shot = Buffer.from(await viewSnapshot(session.driver), "base64");
      writeFileSync(path, shot);
      return (await colourCount(path)) > 5 ? shot : null;
    },
    { timeoutMs: 15000, everyMs: 250 },
  );
  const size = pngSize(png);
  assert.ok(size.width >= 900 && size.height >= 600, `screenshot ${size.width} x ${size.height}`);
});

test("an unknown path of the app's scheme answers 404", async () => {
  const status = await session.inPage(`return (await fetch("/assets/missing.js")).status;`);
  assert.equal(status, 404);
});

test("native commands answer through the bridge", async () => {
  const file = join(home.home, "sample.bin");
  writeFileSync(file, Buffer.alloc(1234, 7));
  const cases = [
    ["get_file_info", { path: file }, (a) => a.ok?.size === 1234 && a.ok?.isFile !== false],
    [
      "get_file_info",
      {},
      (a) =>
        a.error ===
        "invalid args `path` for command `get_file_info`: " + "command get_file_info missing required key path",
    ],
    ["no_such_command", {}, (a) => a.error === "Command no_such_command not found"],
    ["plugin:app|version", {}, (a) => a.ok === "1.0.3"],
    ["plugin:app|name", {}, (a) => a.ok === "Pellux"],
    ["plugin:tray|new", {}, (a) => a.error === "Command plugin:tray|new not found"],
  ];
  for (const [cmd, args, check] of cases) {
    const answer = await call(cmd, args);
    assert.ok(check(answer), `${cmd} ${JSON.stringify(args)} -> ${JSON.stringify(answer)}`);
  }
});

test("an event emitted through native code reaches the page's listener", async () => {
  const got = await session.inPage(`
    const bridge = window.__PELLUX__;
    const eventId = await bridge.invoke("plugin:event|listen", { event: "e2e-ping" });
    const received = new Promise((resolve) => {
      (bridge.listeners["e2e-ping"] ??= {})[eventId] = resolve;
    });
    await bridge.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 7 } });
    const message = await Promise.race([received, new Promise((r) => setTimeout(() => r("no event"), 5000))]);
    await bridge.invoke("plugin:event|unlisten", { event: "e2e-ping", eventId });
    return { eventId, message };`);
  assert.equal(typeof got.eventId, "number");
  assert.deepEqual(got.message, { event: "e2e-ping", id: got.eventId, payload: { n: 7 } });
});

test("events that native worker threads emit reach the page (download progress)", async () => {
  const body = Buffer.alloc(256 * 1024, 3);
  const server = createServer((req, res) => {
    res.writeHead(200, { "Content-Length": body.length, "Content-Type": "video/mp4" });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  try {
    const target = join(home.home, "downloads", "clip.mp4");
    const got = await session.inPage(
      `
      const bridge = window.__PELLUX__;
      const events = [];
      const eventId = await bridge.invoke("plugin:event|listen", { event: "download-progress" });
      (bridge.listeners["download-progress"] ??= {})[eventId] = (e) => events.push(e.payload);
      const result = await bridge.invoke("download_file_resumable",
        { url: arg.url, localPath: arg.path, videoId: "v-e2e" }).catch((error) => ({ error }));
      const deadline = Date.now() + 5000;
      while (!events.some((p) => p.progress === 100) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      await bridge.invoke("plugin:event|unlisten", { event: "download-progress", eventId });
      return { result, events };`,
      { url: `http://127.0.0.1:${server.address().port}/clip.mp4`, path: target },
    );
    assert.equal(got.result.finalSize, body.length, JSON.stringify(got.result));
    assert.deepEqual(got.events.at(-1), {
      videoId: "v-e2e",
      progress: 100,
      downloadedBytes: body.length,
      totalBytes: body.length,
    });
  } finally {
    server.close();
  }
});

test("calls outside the permission set are refused and do nothing", async () => {
  for (const [cmd, args] of [
    ["plugin:window|set_title", { value: "Owned" }],
    ["plugin:dialog|ask", { message: "?" }],
    ["plugin:dialog|confirm", { message: "?" }],
  ]) {
    const answer = await call(cmd, args);
    assert.equal(answer.error, `${cmd} not allowed: the command is not in the permissions of window "main"`);
  }
  assert.equal(await windowTitle(windowId), "Pellux");
  await waitFor("the refusal in the log", async () =>
    readLog(home.logFile).includes("refused plugin:window|set_title"),
  );
});

test("native dialogs answer the page: the message dialog's cancel label, a cancelled picker null", async () => {
  const cases = [
    [
      "plugin:dialog|message",
      {
        message: "Uploads and downloads are still active.",
        title: "Close Pellux?",
        kind: "warning",
        okLabel: "Close and resume later",
        cancelLabel: "Keep running",
      },
      "Close Pellux?",
      "Keep running",
    ],
    ["plugin:dialog|open", { directory: true, title: "Choose a folder" }, "Choose a folder", null],
  ];
  for (const [cmd, args, title, expected] of cases) {
    await session.inPage(
      `window.__dialogAnswer = undefined;
      window.__PELLUX__.invoke(arg.cmd, arg.args).then((ok) => { window.__dialogAnswer = { ok }; },
        (error) => { window.__dialogAnswer = { error }; });`,
      { cmd, args },
    );
    const dialog = await waitFor(`the dialog "${title}"`, async () => {
      const { stdout } = await runTool("xdotool", ["search", "--onlyvisible", "--name", exactName(title)]);
      return stdout.trim().split("\n").filter(Boolean)[0];
    });
    await screenshotWindow(dialog, `dialog-${cmd.split("|")[1]}.png`);
    await askToClose(dialog);
    const answer = await waitFor("the answer", async () => session.inPage(`return window.__dialogAnswer;`));
    assert.deepEqual(answer, { ok: expected }, cmd);
  }
});

test("a file chooser takes a path typed after Ctrl+L, and Ctrl+L then Escape cancels it", async () => {
  const picked = join(home.home, "typed", "take-1.mp4");
  mkdirSync(join(home.home, "typed"), { recursive: true });
  writeFileSync(picked, "take");
  const ask = (args) =>
    session.inPage(
      `window.__chooserAnswer = undefined;
      window.__PELLUX__.invoke("plugin:dialog|open", arg).then((ok) => { window.__chooserAnswer = { ok }; },
        (error) => { window.__chooserAnswer = { error }; });`,
      args,
    );
  const answer = () => waitFor("the chooser's answer", async () => session.inPage(`return window.__chooserAnswer;`));
  const cases = [
    ["a file typed by path", { multiple: true, title: "Pick Typed" }, (t) => choosePath(t, picked), { ok: [picked] }],
    [
      "a folder typed by path",
      { directory: true, title: "Pick Typed" },
      (t) => choosePath(t, home.home),
      { ok: home.home },
    ],
    ["Ctrl+L then Escape", { multiple: true, title: "Pick Typed" }, (t) => dismissChooser(t), { ok: null }],
  ];
  for (const [label, args, answerChooser, expected] of cases) {
    await ask(args);
    await answerChooser(args.title);
    assert.deepEqual(await answer(), expected, label);
  }
});

test("the window stays on its origin; _blank links and the opener go to the default program", async () => {
  // An address nothing listens on: the recorder never connects anywhere.
  const base = `http://127.0.0.1:${await freePort()}`;
  await session.inPage(`
    const a = document.createElement("a");
    a.id = "e2e-external"; a.href = "${base}/e2e-link"; a.target = "_blank"; a.textContent = "link";
    a.style.cssText = "position:fixed;top:0;left:0;z-index:99999;background:#fff;padding:8px";
    document.body.appendChild(a);`);
  await session.driver.findElement(By.id("e2e-external")).click();
  await waitFor("the link in the default program", async () => openedUrls().includes(`${base}/e2e-link\n`));

  assert.deepEqual(await call("plugin:shell|open", { path: `${base}/e2e-opener` }), { ok: null });
  await waitFor("the opener's address", async () => openedUrls().includes(`${base}/e2e-opener\n`));
  assert.deepEqual(await call("plugin:shell|open", { path: "file:///etc/passwd" }), {
    error: "Not allowed to open path file:///etc/passwd",
  });

  await session.inPage(`location.href = "${base}/away"; window.open("${base}/popup");`);
  await sleep(500);
  assert.equal(await session.inPage(`return location.href;`), "pellux://localhost/index.html");
  assert.deepEqual(await call("plugin:app|version"), { ok: "1.0.3" });
  assert.equal(openedUrls().split("\n").filter(Boolean).length, 2, openedUrls());
  await session.inPage(`document.getElementById("e2e-external").remove();`);
});

// The process's data segment in bytes, as the kernel counts it against its
// limit, and that limit as prlimit takes it.
function dataSize(pid) {
  const kib = /^VmData:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(kib[1]) * 1024;
}
const dataLimit = (pid) => /^Max data size\s+(\S+)/m.exec(readFileSync(`/proc/${pid}/limits`, "utf8"))[1];

test("a message that would take too much memory answers an error, even with memory short", async () => {
  const pid = session.app.child.pid;
  const mib = 2 ** 20;
  // 64 MiB of small values, which would take well over ten times that once
  // parsed, while the window may take only 600 MiB more than it has: enough
  // for the message and its copies, not for its value.
  const limit = dataLimit(pid);
  await runTool("prlimit", ["--pid", String(pid), `--data=${dataSize(pid) + 600 * mib}:`]);
  await session.driver.manage().setTimeouts({ script: 180000 });
  try {
    const answer = await session.inPage(
      `const text = '{"id":"e2e.large","cmd":"save_download_state","args":{"state":[' + "0,".repeat(arg.values) + '0]}}';
      return window.webkit.messageHandlers.pellux.postMessage(text).then(
        () => ({ error: "no refusal" }), (e) => ({ error: String(e && e.message), size: text.length }));`,
      { values: 32 * mib },
    );
    assert.deepEqual(answer, {
      error: `invalid call: the message would take too much memory (${answer.size} bytes)`,
      size: answer.size,
    });
    assert.ok(answer.size > 64 * mib, JSON.stringify(answer));
  } catch (failure) {
    failure.message += `\n${session.app.output().slice(-1000)}`;
    throw failure;
  } finally {
    await session.driver.manage().setTimeouts({ script: 20000 });
    if (session.app.alive()) await runTool("prlimit", ["--pid", String(pid), `--data=${limit}:`]);
  }
  assert.ok(session.app.alive(), session.app.output());
  assert.deepEqual(await call("plugin:app|version"), { ok: "1.0.3" });
});

test("a burst of calls from the page is answered in full and the window stays up", async () => {
  const file = join(home.home, "burst.bin");
  writeFileSync(file, Buffer.alloc(16, 1));
  await session.driver.manage().setTimeouts({ script: 180000 });
  try {
    // Each answer comes from a worker thread; thousands at once are what made
    // replies outlive their closures on the wrong thread.
    const got = await session.inPage(
      `
      const bridge = window.__PELLUX__;
      const calls = [];
      for (let i = 0; i < arg.count; i++) {
        const call = i % 2 ? bridge.invoke("get_file_info", { path: arg.file })
                           : bridge.invoke("pause_download", { videoId: "burst-" + i });
        calls.push(call.then((ok) => (ok === false || ok?.size === 16 ? "ok" : JSON.stringify(ok)), String));
      }
      const answers = await Promise.all(calls);
      return { answered: answers.length, wrong: answers.filter((a) => a !== "ok").slice(0, 3) };`,
      { count: 6000, file },
    );
    assert.deepEqual(got, { answered: 6000, wrong: [] });
  } finally {
    await session.driver.manage().setTimeouts({ script: 20000 });
  }
  assert.ok(session.app.alive(), session.app.output());
  assert.deepEqual(await call("plugin:app|version"), { ok: "1.0.3" });
});

test("a close request is held while the page listens, and the window goes when the page destroys it", async () => {
  await session.inPage(`
    const bridge = window.__PELLUX__;
    window.__closeRequests = 0;
    // The application's own close guard lets an idle window go; this test is
    // about a page that holds every close, so only its own listener stays.
    const event = "pellux://close-requested";
    for (let tries = 0; tries < 100 && Object.keys(bridge.listeners[event] ?? {}).length === 0; tries++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    for (const id of Object.keys(bridge.listeners[event] ?? {})) {
      await bridge.invoke("plugin:event|unlisten", { event, eventId: Number(id) });
      delete bridge.listeners[event][id];
    }
    const eventId = await bridge.invoke("plugin:event|listen", { event: "pellux://close-requested" });
    (bridge.listeners["pellux://close-requested"] ??= {})[eventId] = () => { window.__closeRequests += 1; };`);
  const requests = () => session.inPage(`return window.__closeRequests;`);

  // The title-bar close of a window manager, then the page's own close command.
  await askToClose(windowId);
  await waitFor("the first close request", async () => (await requests()) === 1, { timeoutMs: 5000 });
  assert.deepEqual(await call("plugin:window|close"), { ok: null });
  await waitFor("the second close request", async () => (await requests()) === 2, { timeoutMs: 5000 });
  // The page script's own window.close() is held the same way.
  await session.inPage(`window.close();`);
  await waitFor("the third close request", async () => (await requests()) === 3, { timeoutMs: 5000 });
  await sleep(300);
  assert.ok(session.app.alive(), "the app ended although the page held the close");
  assert.equal(await windowExists(windowId), true);

  session.driver.executeScript(`window.__PELLUX__.invoke("plugin:window|destroy");`).catch(() => {});
  const { code, signal } = await session.app.waitExit(15000);
  assert.equal(signal, null);
  assert.equal(code, 0, session.app.output());
});
