// The page in the real window as the driver sees it: pictures and the pointer.
import { writeFileSync } from "node:fs";
import { artifactPath } from "./harness.mjs";

// The page as the web view drew it (an X capture of a compositing view can
// come out blank under Xvfb). The snapshot shows composited layers (the
// header, dialogs, scrolled lists) as of the last rendering update, which
// comes slowly here: animations settle, then two frames pass.
export async function pageScreenshot(driver, name, { settleMs = 350 } = {}) {
  await new Promise((resolve) => setTimeout(resolve, settleMs));
  await driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
  );
  const path = artifactPath(name);
  writeFileSync(path, Buffer.from(await viewSnapshot(driver), "base64"));
  return path;
}

// The driver's snapshot of the view, as base64 PNG. A view drawn without
// compositing (no GPU) takes it at the next frame it presents, and a page at
// rest presents none: until the picture is in, the page draws a frame every
// 100 ms, its root at an opacity no capture tells from 1.
export async function viewSnapshot(driver) {
  await driver.executeScript(`
    const style = document.documentElement.style;
    window.__snapshotFrames = setInterval(() => { style.opacity = style.opacity ? "" : "0.999"; }, 100);`);
  try {
    return await driver.takeScreenshot();
  } finally {
    await driver.executeScript(`clearInterval(window.__snapshotFrames); document.documentElement.style.opacity = "";`);
  }
}

// The pointer over an element. The driver's pointer does not follow its
// element clicks, and a move to where it last moved is no move at all, so it
// passes through a corner first.
export async function hover(driver, element) {
  await driver.actions({ async: true }).move({ x: 1, y: 1 }).move({ origin: element }).perform();
}
