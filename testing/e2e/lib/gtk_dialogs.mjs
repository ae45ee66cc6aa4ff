// The application's native GTK dialogs, answered from the keyboard as a user
// would: xdotool gives the dialog the input focus (there is no window manager
// under Xvfb to do it) and types through XTEST.
import { exactName, runTool, screenshotWindow, sleep, waitFor, windowExists } from "./harness.mjs";

// The visible top-level window titled exactly `title`.
export async function waitForDialog(title, timeoutMs = 15000) {
  return waitFor(`the dialog "${title}"`, async () => {
    const { stdout } = await runTool("xdotool", ["search", "--onlyvisible", "--name", exactName(title)]);
    return stdout.trim().split("\n").filter(Boolean)[0];
  }, { timeoutMs, everyMs: 150 });
}

export async function waitForDialogGone(windowId, timeoutMs = 10000) {
  await waitFor(`dialog ${windowId} to close`, async () => !(await windowExists(windowId)), { timeoutMs });
}

async function focus(windowId) {
  await runTool("xdotool", ["windowfocus", "--sync", windowId]);
}

export async function keys(windowId, ...combos) {
  await focus(windowId);
  await runTool("xdotool", ["key", "--clearmodifiers", "--delay", "60", ...combos]);
}

export async function typeText(windowId, text) {
  await focus(windowId);
  await runTool("xdotool", ["type", "--clearmodifiers", "--delay", "15", text]);
}

// A file chooser told where to go through its location field (Ctrl+L).
async function typeLocation(windowId, path) {
  await keys(windowId, "ctrl+l");
  // The field opens with the folder's text selected; typing replaces it.
  await sleep(150);
  await typeText(windowId, path);
  await sleep(150);
}

// Picks one file or folder: its absolute path into the location field, then
// Return, which opens or selects it.
export async function choosePath(title, path, { screenshot } = {}) {
  const dialog = await waitForDialog(title);
  await typeLocation(dialog, path);
  if (screenshot) await screenshotWindow(dialog, screenshot);
  await keys(dialog, "Return");
  await waitForDialogGone(dialog);
}

// Picks every file of `folder` in a chooser that allows several: the folder
// through the location field, then all of its list (Ctrl+A) and Open.
export async function chooseAllFilesIn(title, folder, { screenshot } = {}) {
  const dialog = await waitForDialog(title);
  await typeLocation(dialog, folder.endsWith("/") ? folder : `${folder}/`);
  await keys(dialog, "Return");
  // The list shows the folder; the focus goes to it with Tab from the field.
  await sleep(400);
  await keys(dialog, "Tab", "ctrl+a");
  await sleep(200);
  if (screenshot) await screenshotWindow(dialog, screenshot);
  await keys(dialog, "Return");
  await waitForDialogGone(dialog);
}

// A message dialog: Escape for its Cancel button, Return for its default one.
export async function answerMessage(title, key, { screenshot } = {}) {
  const dialog = await waitForDialog(title);
  await sleep(200);
  if (screenshot) await screenshotWindow(dialog, screenshot);
  await keys(dialog, key);
  await waitForDialogGone(dialog);
}
