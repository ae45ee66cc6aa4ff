// Steps the benchmarks that drive the real window share.
import { waitFor } from "../testing/e2e/lib/harness.mjs";

// Signs in with `token` and opens the first project, up to its first cards.
export async function openFirstProject(driver, token) {
  const find = (css, what) =>
    waitFor(what, () => driver.executeScript("return document.querySelector(arguments[0]);", css), {
      timeoutMs: 30000,
    });
  await (await find('input[placeholder="Paste your API token here"]', "the token field")).sendKeys(token);
  await driver.executeScript(
    `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in with Token").click();`,
  );
  await (await find('[data-testid="project-card"]', "the project card")).click();
  await find('[data-testid="video-card"]', "the first cards");
}
