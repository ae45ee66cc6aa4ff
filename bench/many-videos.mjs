// The project view with 5,000 videos loaded and the transfers panel with
// 2,000 rows, in the real window: how long the page is busy after a switch
// between grid and list, a card's selection, a 600 px scroll step (and each
// later frame that draws the step's sketched cards in full) and the panel's
// opening. Each time runs from the user's action to the end of the layout it
// causes (the drawing of the frame is not counted), with the page's own
// clock. Run by bench/many-videos under Xvfb and a session bus.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Platform } from "../testing/platform/lib/platform.mjs";
import { startDrivenApp } from "../testing/e2e/lib/driver.mjs";
import { identifier, throwawayHome, waitFor } from "../testing/e2e/lib/harness.mjs";
import { startKeyring } from "../testing/e2e/lib/keyring.mjs";
import { openFirstProject } from "./driven-app.mjs";

const TOKEN = "bench-many-videos-5e1f";
const VIDEOS = Number(process.env.VIDEOS ?? 5000);
const TRANSFERS = 2000;
const SAMPLES = 15;
const targets = { switch: 100, select: 16, scroll: 16, open: 100 };

// The time from `act()` to the end of the layout it caused, in the page.
// React draws a click's change before the click returns; a scroll is drawn
// when the list hears of it, which is sent here at once.
const TIMED = `
  const tick = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  globalThis.__timed = async (act) => {
    await tick();
    const start = performance.now();
    act();
    await Promise.resolve();
    void document.body.offsetHeight;
    const time = performance.now() - start;
    await tick();
    return time;
  };`;

const MEASURE = {
  // The floor to read the others against: the browser alone adding as many
  // cards as a scroll step brings (copies of a drawn one, no React), and
  // laying them out.
  reference: `
    const scroller = document.querySelector('[data-testid="video-scroller"]');
    const html = document.querySelector('[data-testid="video-card"]').outerHTML;
    const times = [];
    for (let i = 0; i < arg.samples; i++) {
      const box = document.createElement("div");
      box.className = "grid grid-cols-5 gap-3";
      scroller.prepend(box);
      times.push(await __timed(() => box.insertAdjacentHTML("beforeend", html.repeat(arg.cards))));
      box.remove();
    }
    return times;`,
  switch: `
    const times = { toList: [], toGrid: [] };
    const button = (title) => document.querySelector('button[title="' + title + '"]');
    for (let i = 0; i < arg.samples; i++) {
      times.toList.push(await __timed(() => button("List View").click()));
      if (!document.querySelector('[data-testid="video-rows"]')) throw new Error("no list after the switch");
      times.toGrid.push(await __timed(() => button("Grid View").click()));
      if (!document.querySelector('[data-testid="video-grid"]')) throw new Error("no grid after the switch");
    }
    return times;`,
  select: `
    const times = [];
    for (let i = 0; i < arg.samples * 2; i++) {
      const boxes = document.querySelectorAll('[data-testid="video-select"]');
      const box = boxes[i % 4];
      times.push(await __timed(() => box.click()));
    }
    return { times, selected: document.querySelectorAll('[data-testid="video-card"][data-selected="true"]').length };`,
  scroll: `
    const scroller = document.querySelector('[data-testid="video-scroller"]');
    const times = [];
    scroller.scrollTop = 0;
    for (let i = 0; i < arg.samples * 2; i++) {
      times.push(await __timed(() => {
        scroller.scrollTop += 600;
        scroller.dispatchEvent(new Event("scroll"));
      }));
    }
    return {
      times,
      cards: document.querySelectorAll('[data-testid="video-card"]').length,
      sketches: document.querySelectorAll('[data-testid="video-card-sketch"]').length,
    };`,
  // A step's cards first show as sketches, each row then drawn in full in a
  // frame of its own: the time of every such frame, from its start to the
  // end of its layout.
  fillIn: `
    const scroller = document.querySelector('[data-testid="video-scroller"]');
    const sketches = () => document.querySelectorAll('[data-testid="video-card-sketch"]').length;
    const original = window.requestAnimationFrame;
    const frames = [];
    window.requestAnimationFrame = (callback) =>
      original((time) => {
        const before = sketches();
        const start = performance.now();
        callback(time);
        void document.body.offsetHeight;
        const spent = performance.now() - start;
        if (sketches() < before) frames.push(spent);
      });
    try {
      scroller.scrollTop = 0;
      for (let i = 0; i < arg.samples; i++) {
        await __timed(() => {
          scroller.scrollTop += 600;
          scroller.dispatchEvent(new Event("scroll"));
        });
        for (let wait = 0; sketches() > 0 && wait < 200; wait++) await new Promise((resolve) => setTimeout(resolve, 10));
      }
    } finally {
      window.requestAnimationFrame = original;
    }
    return frames;`,
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const slowest = (values) => Math.max(...values);
const verdict = (value, target) => (value < target ? "meets" : "MISSES");
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];
function report(what, times, target, extra = "") {
  const m = median(times);
  const goal = target === null ? "" : `; target under ${target} ms: ${verdict(m, target)}`;
  console.log(
    `many-videos: ${what}: median ${m.toFixed(1)} ms, slowest ${slowest(times).toFixed(1)} ms` +
      ` (${times.length} times${goal})${extra}; load average ${load()}`,
  );
}

// Paused downloads in the transfer-state file, which the page restores at
// start without starting them.
function writeTransfers(home, projectId) {
  const dataDir = join(home, ".local/share", identifier);
  mkdirSync(dataDir, { recursive: true });
  const items = Array.from({ length: TRANSFERS }, (_, i) => ({
    videoId: `vid-bench-${i}`,
    projectId,
    filename: `clip-${i}.mp4`,
    relativePath: `Bench/clip-${i}.mp4`,
    localPath: join(home, "Downloads", `clip-${i}.mp4`),
    status: "paused",
    progress: 10,
    sizeBytes: String(1_000_000 + i),
    downloadedBytes: 100_000,
    lastUpdated: Date.now(),
  }));
  writeFileSync(
    join(dataDir, "download-state.json"),
    JSON.stringify({ version: 2, savedAt: Date.now(), items, uploads: [] }),
  );
}

const home = throwawayHome();
const platform = new Platform({ token: TOKEN });
let keyring;
let session;
try {
  await platform.start(0);
  const project = platform.library.addProject({ name: "Five Thousand", workspaceId: "ws_local" });
  const start = Date.parse("2026-01-01T00:00:00Z");
  for (let i = 0; i < VIDEOS; i++) {
    const at = new Date(start + i * 60_000).toISOString();
    platform.store.addVideo({
      id: `vid-bench-${i}`,
      filename: `clip-${i}.mp4`,
      projectId: project.id,
      size: 1_000_000 + i,
      duration: 30,
      createdAt: at,
    });
  }
  writeTransfers(home.home, project.id);
  keyring = await startKeyring(home.home);
  session = await startDrivenApp(home.home, { PELLUX_API_URL: platform.baseUrl });
  const { driver } = session;
  await driver.manage().setTimeouts({ script: 120000 });
  await openFirstProject(driver, TOKEN);
  await driver.executeScript(TIMED);

  // Every page in, by scrolling to the list's end until it has no more.
  const loading = Date.now();
  await waitFor(
    `${VIDEOS} videos loaded`,
    async () =>
      driver.executeScript(`
        const scroller = document.querySelector('[data-testid="video-scroller"]');
        scroller.scrollTop = scroller.scrollHeight;
        return !document.querySelector('[data-testid="list-end"]');`),
    { timeoutMs: 300000, everyMs: 200 },
  );
  const count = await driver.executeScript(
    `return document.querySelector('[data-testid="video-list-header"]')?.textContent ?? "";`,
  );
  console.log(`many-videos: ${count} loaded page by page in ${((Date.now() - loading) / 1000).toFixed(1)} s`);

  const run = (body, arg) =>
    driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (async (arg) => { ${body} })(arguments[0]).then(done, (e) => done({ thrown: String(e) }));`,
      arg,
    );
  const checked = (answer, what) => {
    if (answer?.thrown) throw new Error(`${what}: ${answer.thrown}`);
    return answer;
  };
  const reference = checked(await run(MEASURE.reference, { samples: SAMPLES, cards: 15 }), "reference");
  report("reference: the browser adding 15 copies of a card, without React", reference, null);
  const switches = checked(await run(MEASURE.switch, { samples: 5 }), "switch");
  report(`grid to list with ${VIDEOS} videos`, switches.toList, targets.switch);
  report(`list to grid with ${VIDEOS} videos`, switches.toGrid, targets.switch);
  const select = checked(await run(MEASURE.select, { samples: SAMPLES }), "select");
  report(`select or deselect one card among ${VIDEOS}`, select.times, targets.select);
  const scroll = checked(await run(MEASURE.scroll, { samples: SAMPLES }), "scroll");
  report(
    `600 px scroll step of the grid`,
    scroll.times,
    targets.scroll,
    `, ${scroll.sketches} cards sketched and ${scroll.cards} drawn in full after the last step`,
  );
  const fillIn = checked(await run(MEASURE.fillIn, { samples: SAMPLES }), "fill-in");
  report(`each frame drawing a step's sketched row in full`, fillIn, targets.scroll);

  const opens = [];
  for (let i = 0; i < 5; i++) {
    const answer = checked(
      await run(`
        const time = await __timed(() => document.querySelector('[data-testid="transfers-button"]').click());
        const rows = document.querySelectorAll('[data-testid="transfer-row"]').length;
        const tab = [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.includes("Downloads"));
        if (tab.getAttribute("aria-selected") !== "true") { tab.click(); return { again: true }; }
        document.querySelector('[data-testid="transfers-dialog"] button[aria-label="Close"]').click();
        await new Promise((resolve) => setTimeout(resolve, 600));
        return { time, rows };`),
      "transfers panel",
    );
    if (answer.again) {
      await driver.executeAsyncScript(`const done = arguments[0];
        document.querySelector('[data-testid="transfers-dialog"] button[aria-label="Close"]').click();
        setTimeout(done, 600);`);
      i--;
      continue;
    }
    opens.push(answer);
  }
  report(
    `transfers panel open on Downloads with ${TRANSFERS} rows`,
    opens.map((o) => o.time),
    targets.open,
    `, ${opens[0]?.rows} rows drawn`,
  );
} finally {
  await session?.stop();
  await platform.stop();
  keyring?.kill();
  home.remove();
}
