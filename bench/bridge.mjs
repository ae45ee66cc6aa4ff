// Bridge round trips in the real window: the page calls through
// window.__PELLUX__.invoke and times each answer with performance.now().
// Run by bench/bridge under Xvfb and a session bus.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { startDrivenApp } from "../testing/e2e/lib/driver.mjs";
import { throwawayHome, waitFor } from "../testing/e2e/lib/harness.mjs";

const MEASURE = `
  const bridge = window.__PELLUX__;
  const { cmd, args, sequential, burst } = arg;
  for (let i = 0; i < 100; i++) await bridge.invoke(cmd, args);  // warm-up
  // The page's clock ticks in whole milliseconds, so each sample is a run of
  // 10 sequential calls, divided by 10.
  const times = [];
  const all0 = performance.now();
  for (let i = 0; i < sequential / 10; i++) {
    const t0 = performance.now();
    for (let j = 0; j < 10; j++) await bridge.invoke(cmd, args);
    times.push((performance.now() - t0) / 10);
  }
  const mean = (performance.now() - all0) / sequential;
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  const t0 = performance.now();
  const answers = await Promise.allSettled(Array.from({ length: burst }, () => bridge.invoke(cmd, args)));
  const burstMs = performance.now() - t0;
  return { median: at(0.5), p95: at(0.95), mean, burstMs,
           burstFailed: answers.filter((a) => a.status !== "fulfilled").length };`;

const home = throwawayHome();
const sample = join(home.home, "sample.bin");
writeFileSync(sample, "x");
const session = await startDrivenApp(home.home);
try {
  await waitFor("the page", async () => (await session.driver.getTitle()) === "Pellux Downloader");
  const cases = [
    ["plugin:app|version", {}, "shell command, answered on the main thread"],
    ["get_file_info", { path: sample }, "native command, run on the task pool"],
  ];
  for (const [cmd, args, what] of cases) {
    const r = await session.inPage(MEASURE, { cmd, args, sequential: 1000, burst: 10000 });
    if (r.thrown) throw new Error(r.thrown);
    console.log(`${cmd} (${what})`);
    console.log(`  sequential round trip, 1,000 calls (100 runs of 10): median ${r.median.toFixed(2)} ms, `
      + `p95 ${r.p95.toFixed(2)} ms, mean ${r.mean.toFixed(3)} ms`);
    console.log(`  burst of 10,000 calls: ${r.burstMs.toFixed(0)} ms in all, `
      + `${Math.round(10000 / (r.burstMs / 1000)).toLocaleString("en-US")} calls/s, ${r.burstFailed} failed`);
  }
} finally {
  await session.stop();
  home.remove();
}
