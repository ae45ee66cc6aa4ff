// The application at rest with the demo platform's first project open (its
// grid shows videos being processed, each with a spinning icon), beside a bare
// WebKitGTK window drawing the same cards with the same spinners in the same
// places, drawn the way the application draws on this machine. CPU seconds of
// each, read from /proc over the same windows of time, both windows open side
// by side: the application's own process and its web process, the bare
// window's the same.
// Run by bench/idle-cpu under Xvfb and a session bus.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Platform } from "../testing/platform/lib/platform.mjs";
import { startDrivenApp } from "../testing/e2e/lib/driver.mjs";
import { runTool, sleep, start, throwawayHome, waitFor } from "../testing/e2e/lib/harness.mjs";
import { startKeyring } from "../testing/e2e/lib/keyring.mjs";
import { openFirstProject } from "./driven-app.mjs";

const TOKEN = "bench-idle-cpu-7c2d";
const SECONDS = Number(process.env.PELLUX_IDLE_SECONDS ?? 15);
const ROUNDS = Number(process.env.PELLUX_IDLE_ROUNDS ?? 3);
const SETTLE_MS = 3000;
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The name is in parentheses and may hold spaces; the fields follow it.
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return {
      name: text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")),
      ppid: Number(fields[1]),
      ticks: Number(fields[11]) + Number(fields[12]),
    };
  } catch {
    return null;
  }
}

// The process and everything below it (the sandbox's launchers, the web and
// network processes), with their CPU ticks so far.
function tree(root) {
  const all = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(Number(entry));
    if (s) all.set(Number(entry), s);
  }
  const found = new Map();
  const walk = (pid) => {
    const s = all.get(pid);
    if (!s) return;
    found.set(pid, s);
    for (const [child, c] of all) if (c.ppid === pid) walk(child);
  };
  walk(root);
  return found;
}

// CPU seconds over the next `seconds`, as the application's own process, the
// web process and the rest of its helpers.
function shares(root, before, after) {
  const out = { own: 0, web: 0, other: 0 };
  for (const [pid, s] of after) {
    const spent = (s.ticks - (before.get(pid)?.ticks ?? 0)) / ticksPerSecond;
    if (pid === root) out.own += spent;
    else if (s.name.startsWith("WebKitWebProces")) out.web += spent;
    else out.other += spent;
  }
  return out;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (value) => value.toFixed(2).padStart(6);

function buildBare() {
  const binary = join(tmpdir(), `pellux-bench-bare-${process.pid}`);
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" })
    .trim()
    .split(/\s+/);
  execFileSync("c++", [
    "-O2",
    "-std=c++20",
    "-o",
    binary,
    new URL("bare_webview.cpp", import.meta.url).pathname,
    ...flags,
  ]);
  return binary;
}

const gpu = existsSync("/dev/dri") && readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
const home = throwawayHome();
const platform = new Platform({ token: TOKEN, seed: 1 });
let keyring;
let session;
let bare;
let bareBinary;
try {
  bareBinary = buildBare();
  await platform.start(0);
  keyring = await startKeyring(home.home);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  const { driver } = session;
  await openFirstProject(driver, TOKEN);
  // The pointer away from every card, as a user who has stopped.
  await driver.actions({ async: true }).move({ x: 1, y: 1 }).perform();
  const spinners = await driver.executeScript(`return document.querySelectorAll(".animate-spin").length;`);
  // The grid as it stands at the window's size: the bare window draws its
  // cards, and its busy ones, in the same places, so that each of its
  // spinners repaints where one of the application's does.
  const grid = await driver.executeScript(`
    const cards = [...document.querySelectorAll('[data-testid="video-card"]')];
    const boxes = cards.map((card) => card.getBoundingClientRect());
    const columns = boxes.filter((box) => Math.abs(box.top - boxes[0].top) < 1).length;
    return {
      left: Math.round(boxes[0].left),
      top: Math.round(boxes[0].top),
      columns,
      width: Math.round(boxes[0].width),
      height: Math.round(boxes[0].height),
      gap: columns > 1 ? Math.round(boxes[1].left - boxes[0].right) : 12,
      count: cards.length,
      busy: cards.flatMap((card, i) => (card.querySelector('[data-testid="busy-layer"]') ? [i] : [])),
    };`);
  const project = await driver.executeScript(
    `return document.querySelector('[data-testid="breadcrumb-project"]')?.textContent ?? "";`,
  );

  const bareArgs = [
    "--spinners",
    `--grid=${[grid.left, grid.top, grid.columns, grid.width, grid.height, grid.gap, grid.count].join(",")}`,
    `--busy=${grid.busy.join(",")}`,
    ...(gpu ? [] : ["--without-compositing"]),
  ];
  bare = start(bareBinary, bareArgs, { ...process.env, HOME: home.home });
  const bareWindow = await waitFor("the bare window", async () => {
    const { stdout } = await runTool("xdotool", ["search", "--onlyvisible", "--pid", String(bare.child.pid)]);
    return stdout.trim().split("\n").filter(Boolean)[0];
  });
  await runTool("xdotool", ["windowmove", bareWindow, "1120", "0"]);
  await sleep(SETTLE_MS);

  console.log(
    `idle-cpu: "${project}" open with ${spinners} spinning icons, beside a bare window of the same ${grid.count} cards` +
      ` (${grid.columns} columns of ${grid.width}x${grid.height} px at ${grid.left},${grid.top}; busy: ${grid.busy.join(",")})` +
      ` (${gpu ? "composited" : "not composited: no GPU"}); CPU seconds per ${SECONDS} s, ${ROUNDS} rounds`,
  );
  const app = [];
  const ref = [];
  const ratios = [];
  for (let round = 0; round < ROUNDS; round++) {
    const appBefore = tree(session.app.child.pid);
    const bareBefore = tree(bare.child.pid);
    await sleep(SECONDS * 1000);
    const a = shares(session.app.child.pid, appBefore, tree(session.app.child.pid));
    const b = shares(bare.child.pid, bareBefore, tree(bare.child.pid));
    app.push(a);
    ref.push(b);
    ratios.push((a.own + a.web) / (b.own + b.web));
    console.log(
      `  round ${round + 1}: pellux ${fmt(a.own + a.web)} (web ${fmt(a.web)}, own ${fmt(a.own)}, other ${fmt(a.other)})` +
        `   bare ${fmt(b.own + b.web)} (web ${fmt(b.web)}, own ${fmt(b.own)}, other ${fmt(b.other)})`,
    );
  }
  const total = (runs) => median(runs.map((r) => r.own + r.web));
  console.log(`  pellux, web + application process:     median ${fmt(total(app))} CPU-s`);
  console.log(`  bare window, web + its own process:     median ${fmt(total(ref))} CPU-s`);
  const ratio = median(ratios);
  console.log(
    `  pellux / bare, within each round: median ${ratio.toFixed(2)}` +
      ` (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}); target at most 1.0: ` +
      (ratio <= 1.0 ? "meets" : "MISSES"),
  );
} finally {
  bare?.kill();
  await session?.stop();
  await platform.stop();
  keyring?.kill();
  home.remove();
  if (bareBinary) execFileSync("rm", ["-f", bareBinary]);
}
