// The test build (bin/pellux-test --automation) driven through WebKit's
// WebDriver. The harness starts the app itself, so it owns the process, its
// environment and its exit code, and attaches the driver to it.
import { join } from "node:path";
import { Builder } from "selenium-webdriver";
import { appEnv, binDir, freePort, processTree, start, waitFor } from "./harness.mjs";

// Settles as `promise` does, or with nothing after `ms`.
function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(resolve, ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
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
    // Ends the app, the driver and every process they started, and returns
    // once none of them runs: the web engine's processes outlive a killed app
    // for a while and go on writing below its home. They are read while the
    // app still runs, as a closing app leaves them to others.
    async stop() {
      const running = [app, driverProcess].filter((started) => started.alive());
      const tree = processTree(running.map((started) => started.child.pid));
      try {
        if (app.alive()) await within(driver.quit(), 10000);
      } catch {
        // The app may already be gone.
      }
      await tree.ended();
      await Promise.all([app.exited, driverProcess.exited]);
    },
  };
}
