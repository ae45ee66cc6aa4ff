// Starting, watching and ending the real application under the X display and
// session bus that scripts/test.d/e2e provides. Every wait is bounded.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, existsSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
export const runTool = run;
const here = dirname(fileURLToPath(import.meta.url));
export const repoDir = resolve(here, "../../..");
export const binDir = process.env.PELLUX_BIN_DIR ?? join(repoDir, "build/bin");
export const artifactsDir = process.env.PELLUX_ARTIFACTS_DIR ?? join(repoDir, "build/artifacts");
export const identifier = "app.pellux.desktop";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, probe, { timeoutMs = 15000, everyMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(everyMs);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

export async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// A throwaway home folder; the app's data and log land beneath it.
export function throwawayHome() {
  const home = mkdtempSync(join(tmpdir(), "pellux-e2e-"));
  return {
    home,
    logFile: join(home, ".local/share", identifier, "logs/Pellux.log"),
    // The web view's own processes may still be writing below it for a
    // moment after the window has gone.
    remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}

export function appEnv(home, extra = {}) {
  const env = { ...process.env, HOME: home, ...extra };
  for (const key of [
    "XDG_DATA_HOME",
    "XDG_CONFIG_HOME",
    "XDG_CACHE_HOME",
    "PELLUX_API_URL",
    "WEBKIT_INSPECTOR_SERVER",
    "WEBKIT_INSPECTOR_HTTP_SERVER",
  ]) {
    if (!(key in extra)) delete env[key];
  }
  return env;
}

// GLib's line for a failed check in GTK, GDK, GObject or GLib itself, e.g.
// "(pellux:123): Gtk-CRITICAL **: 12:00:00.000: gtk_widget_event: assertion ...".
const CRITICAL = /^\(.+?\): [\w-]+-CRITICAL \*\*/;
const criticals = [];

// The critical lines any started process printed since the last call.
export function takeCriticals() {
  return criticals.splice(0);
}

// A critical that no test took fails the run, even one printed while a
// test's process ended.
process.on("exit", (code) => {
  if (criticals.length === 0) return;
  process.stderr.write(`criticals printed by the application:\n${criticals.join("\n")}\n`);
  if (code === 0) process.exitCode = 1;
});

// Whole lines of a stream, each handed to `onLine` once.
function eachLine(stream, onLine) {
  let rest = "";
  stream.on("data", (d) => {
    const lines = (rest + d).split("\n");
    rest = lines.pop();
    for (const line of lines) onLine(line);
  });
  stream.on("end", () => rest && onLine(rest));
}

// A started process with its exit awaited once.
export function start(binary, args, env) {
  const child = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  eachLine(child.stderr, (line) => CRITICAL.test(line) && criticals.push(line));
  const exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
  return {
    child,
    exited,
    output: () => output,
    async waitExit(timeoutMs = 10000) {
      let timer;
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(
          () => reject(new Error(`process ${child.pid} still running after ${timeoutMs} ms`)),
          timeoutMs,
        );
      });
      try {
        return await Promise.race([exited, timeout]);
      } finally {
        clearTimeout(timer);
      }
    },
    alive: () => child.exitCode === null && child.signalCode === null,
    kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}

// A process as /proc shows it: its state letter and its start time (which
// tells it from a later process given the same pid), or null once it is gone.
function processAt(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The name in parentheses may hold spaces; the fields after it do not.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { state: fields[0], startTime: fields[19] };
  } catch {
    return null;
  }
}

// The same process, not yet ended (a zombie writes nothing, and its parent
// may never reap it).
function stillRunning(pid, startTime) {
  const now = processAt(pid);
  return now !== null && now.startTime === startTime && !"ZXx".includes(now.state);
}

function childrenOf(pid) {
  let tasks;
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  return tasks.flatMap((task) => {
    try {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      return text ? text.split(/\s+/).map(Number) : [];
    } catch {
      return [];
    }
  });
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // already ended
  }
}

// Records the processes that `pids` started, and those they started, as
// they run now; `ended` later ends them all, also the ones whose parent has
// gone by then.
export function processTree(pids) {
  const held = new Map();
  const add = (pid) => {
    const found = processAt(pid);
    if (found && !held.has(pid)) held.set(pid, found.startTime);
  };
  const walk = () => {
    for (let pending = [...held.keys()]; pending.length;) {
      const before = held.size;
      const same = pending.filter((pid) => processAt(pid)?.startTime === held.get(pid));
      for (const child of same.flatMap(childrenOf)) add(child);
      pending = [...held.keys()].slice(before);
    }
  };
  for (const pid of pids) add(pid);
  walk();
  return {
    // Each is stopped before its children are read, so none starts another
    // unseen; then all are killed, and the call returns once none runs.
    async ended(timeoutMs = 15000) {
      for (let stopped = new Set(); stopped.size < held.size;) {
        const fresh = [...held].filter(([pid]) => !stopped.has(pid));
        for (const [pid, startTime] of fresh) {
          if (stillRunning(pid, startTime)) signal(pid, "SIGSTOP");
          stopped.add(pid);
        }
        await waitFor(
          "the processes to stop",
          () =>
            fresh.every(([pid, startTime]) => {
              const now = processAt(pid);
              return now === null || now.startTime !== startTime || "tTZXx".includes(now.state);
            }),
          { timeoutMs, everyMs: 20 },
        );
        walk();
      }
      for (const [pid, startTime] of held) if (stillRunning(pid, startTime)) signal(pid, "SIGKILL");
      await waitFor(
        "the processes to end",
        () => [...held].every(([pid, startTime]) => !stillRunning(pid, startTime)),
        {
          timeoutMs,
          everyMs: 50,
        },
      );
    },
  };
}

// A pattern for xdotool that matches exactly `title`.
export function exactName(title) {
  return `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
}

// The visible top-level window titled exactly "Pellux" of process `pid`.
export async function findWindow(pid, timeoutMs = 15000) {
  return waitFor(
    'the window "Pellux"',
    async () => {
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", "^Pellux$"]);
      return stdout.trim().split("\n").filter(Boolean)[0];
    },
    { timeoutMs, everyMs: 150 },
  );
}

export async function windowExists(windowId) {
  try {
    await run("xdotool", ["getwindowname", windowId]);
    return true;
  } catch {
    return false;
  }
}

export async function windowGeometry(windowId) {
  const { stdout } = await run("xdotool", ["getwindowgeometry", windowId]);
  const m = /Geometry: (\d+)x(\d+)/.exec(stdout);
  return { width: Number(m[1]), height: Number(m[2]) };
}

export async function minSizeHints(windowId) {
  const { stdout } = await run("xprop", ["-id", windowId, "WM_NORMAL_HINTS"]);
  const m = /minimum size: (\d+) by (\d+)/.exec(stdout);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : null;
}

export async function windowTitle(windowId) {
  const { stdout } = await run("xdotool", ["getwindowname", windowId]);
  return stdout.trim();
}

// A window manager's close: WM_DELETE_WINDOW.
export async function askToClose(windowId) {
  await run("python3", [join(here, "close_window.py"), windowId]);
}

export function artifactPath(name) {
  mkdirSync(artifactsDir, { recursive: true });
  return join(artifactsDir, name);
}

export async function screenshotWindow(windowId, name) {
  const path = artifactPath(name);
  await run("import", ["-window", windowId, path]);
  return path;
}

// Distinct colours in a PNG; a blank or uniform capture has one or two.
export async function colourCount(path) {
  const { stdout } = await run("convert", [path, "-format", "%k", "info:"]);
  return Number(stdout.trim());
}

export function pngSize(buffer) {
  return { width: buffer.readUInt32BE(16), height: buffer.readUInt32BE(20) };
}

// Every file below a folder (none when it is absent).
export function filesUnder(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true })
    .map((name) => join(folder, String(name)))
    .filter((path) => statSync(path).isFile());
}

export function readLog(path) {
  return existsSync(path) ? readFileSync(path, "utf8") : "";
}

export const LOG_LINE = /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] /;
