// PELLUX_API_URL reaches the page as a frozen, read-only value defined before
// the page's own script; anything but an http or https address is left out.
import assert from "node:assert/strict";
import { afterEach, test } from "node:test";
import { startDrivenApp } from "../lib/driver.mjs";
import { throwawayHome, waitFor } from "../lib/harness.mjs";
import "../lib/no_criticals.mjs";

const READ = `
  const descriptor = Object.getOwnPropertyDescriptor(window, "__PELLUX_HOST_CONFIG__");
  if (!descriptor) return { defined: false };
  const config = descriptor.value;
  try { config.apiUrl = "http://changed.test"; } catch {}
  try { window.__PELLUX_HOST_CONFIG__ = { apiUrl: "http://replaced.test" }; } catch {}
  return { defined: true, apiUrl: window.__PELLUX_HOST_CONFIG__.apiUrl, frozen: Object.isFrozen(config),
    writable: descriptor.writable, configurable: descriptor.configurable };`;

const WARNING = "[host_config] Warning: PELLUX_API_URL is not an http or https address";

const cases = [
  {
    name: "an address with quotes, a script end tag and a line separator",
    value: "http://127.0.0.1:9/a\"b'c</script><script>x\u2028y\u2029z\\",
    expected: (value) => ({ defined: true, apiUrl: value, frozen: true, writable: false, configurable: false }),
    warned: false,
  },
  { name: "a file address", value: "file:///etc/passwd", expected: () => ({ defined: false }), warned: true },
  { name: "an empty value", value: "", expected: () => ({ defined: false }), warned: false },
];

let home;
let session;

afterEach(async () => {
  await session?.stop();
  home?.remove();
});

for (const c of cases) {
  test(`the page's host configuration for ${c.name}`, async () => {
    home = throwawayHome();
    session = await startDrivenApp(home.home, { PELLUX_API_URL: c.value });
    await waitFor("the page", async () => (await session.driver.getTitle()) === "Pellux Downloader");
    assert.deepEqual(await session.inPage(READ), c.expected(c.value));
    assert.equal(session.app.output().includes(WARNING), c.warned, session.app.output());
  });
}
