// Start-up failures end the application with exit code 101 and say why,
// before any window is shown.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { appEnv, binDir, identifier, start, throwawayHome } from "../lib/harness.mjs";
import "../lib/no_criticals.mjs";

const cases = [
  {
    name: "no display to open the window on",
    prepare: () => ({}),
    env: { DISPLAY: "", WAYLAND_DISPLAY: "" },
    message: /error while running application: cannot open the display/,
  },
  {
    name: "the log folder cannot be created",
    prepare: (home) => {
      mkdirSync(join(home, ".local/share"), { recursive: true });
      writeFileSync(join(home, ".local/share", identifier), "not a folder");
    },
    env: {},
    message: /error while running application: plugin log: /,
  },
];

for (const c of cases) {
  test(`start-up fails with exit code 101 when ${c.name}`, async () => {
    const home = throwawayHome();
    try {
      c.prepare(home.home);
      const app = start(join(binDir, "pellux"), [], appEnv(home.home, c.env));
      const { code } = await app.waitExit(15000);
      assert.equal(code, 101, app.output());
      assert.match(app.output(), c.message);
    } finally {
      home.remove();
    }
  });
}
