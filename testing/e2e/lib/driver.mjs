// The test build (bin/pellux-test --automation) driven through WebKit's
// WebDriver. The harness starts the app itself, so it owns the process, its
// environment and its exit code, and attaches the driver to it.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Builder } from "selenium-webdriver";
import { appEnv, binDir, freePort, start, waitFor } from "./harness.mjs";

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

export async function startDrivenApp(home, extraEnv = {}) {
  const inspectorPort = await freePort();
  const app = start(
    join(binDir, "pellux-test"),
    ["--automation"],
    appEnv(home, { ...extraEnv, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` }),
  );
  const driverPort = await freePort();
  const driverProcess = start("WebKitWebDriver", [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
    ...process.env,
  });
  const url = `http://127.0.0.1:${driverPort}`;
  await waitFor(
    "WebKitWebDriver",
    async () => {
      const answer = await fetch(`${url}/status`);
      return (await answer.json()).value?.ready === true;
    },
    { timeoutMs: 10000 },
  );

  // New Session can hang instead of failing; bound it.
  const session = new Builder().usingServer(url).withCapabilities({ browserName: "pellux" }).build();
  let timer;
  const driver = await Promise.race([
    session,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error("New Session took longer than 20 s")), 20000);
    }),
  ]).finally(() => clearTimeout(timer));
  await driver.manage().setTimeouts({ script: 20000 });

  return {
    app,
    driver,
    // Runs `body` in the page as an async function of `arg` and returns its value.
    async inPage(body, arg) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         (async (arg) => { ${body} })(arguments[0]).then(done, (e) => done({ thrown: String(e) }));`,
        arg,
      );
    },
    async stop() {
      try {
        if (app.alive()) await driver.quit();
      } catch {
        // The app may already be gone.
      }
      for (const pid of childrenOf(driverProcess.child.pid)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // already ended
        }
      }
      driverProcess.kill();
      app.kill();
    },
  };
}
