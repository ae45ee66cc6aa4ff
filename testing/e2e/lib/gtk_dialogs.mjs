// The application's native GTK dialogs, answered from the keyboard as a user
// would: xdotool gives the dialog the input focus (there is no window manager
// under Xvfb to do it) and types through XTEST.
import { exactName, runTool, screenshotWindow, sleep, waitFor, windowExists } from "./harness.mjs";

// The visible top-level window titled exactly `title`.
export async function waitForDialog(title, timeoutMs = 15000) {
  return waitFor(
    `the dialog "${title}"`,
    async () => {
      const { stdout } = await runTool("xdotool", ["search", "--onlyvisible", "--name", exactName(title)]);
      return stdout.trim().split("\n").filter(Boolean)[0];
    },
    { timeoutMs, everyMs: 150 },
  );
}

export async function waitForDialogGone(windowId, timeoutMs = 10000) {
  await waitFor(`dialog ${windowId} to close`, async () => !(await windowExists(windowId)), { timeoutMs });
}

// No window manager gives the dialog the focus, so xdotool does; every
// call is bounded.
const xdotool = (args) => runTool("xdotool", args, { timeout: 10000 });

export async function keys(windowId, ...combos) {
  await xdotool(["windowfocus", windowId]);
  await xdotool(["key", "--clearmodifiers", "--delay", "60", ...combos]);
}

export async function typeText(windowId, text) {
  await xdotool(["windowfocus", windowId]);
  await xdotool(["type", "--clearmodifiers", "--delay", "15", text]);
}

// Ctrl+L as a quick hand presses it, with the path typed straight on: the
// keys come before the chooser has drawn its location field.
async function quickCtrlL(windowId, path = "") {
  await xdotool(["windowfocus", windowId]);
  await xdotool(["key", "--clearmodifiers", "--delay", "0", "ctrl+l"]);
  if (path) await xdotool(["type", "--clearmodifiers", "--delay", "12", path]);
}

// A file chooser told where to go through its location field. It opens in
// the home folder (on its Recent view a folder chooser's Select would stay
// off and a typed path would not be taken). The field completes what is
// typed inline with a selected suffix (the only subfolder, the common start
// of the names); Delete drops that suggestion, so that Return takes the path
// as typed.
async function typeLocation(windowId, path) {
  // The folder is read and drawn before the first key.
  await sleep(300);
  await quickCtrlL(windowId, path);
  // The suggestion comes once the folder is read; a late one is caught by
  // the second Delete (with nothing selected, Delete at the end does nothing).
  for (const pause of [500, 300]) {
    await sleep(pause);
    await keys(windowId, "Delete");
  }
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

// Dismisses a file chooser from its location field: Ctrl+L, then Escape,
// which first puts the field away and then cancels.
export async function dismissChooser(title) {
  const dialog = await waitForDialog(title);
  await quickCtrlL(dialog);
  await waitFor(
    `the chooser "${title}" to go on Escape`,
    async () => {
      if (!(await windowExists(dialog))) return true;
      await keys(dialog, "Escape").catch(() => undefined);
      return false;
    },
    { timeoutMs: 10000, everyMs: 400 },
  );
}

// Picks every file of `folder` in a chooser that allows several: Return on
// the folder's path shows it and puts the focus in its list, where Ctrl+A
// selects all and Return opens them.
export async function chooseAllFilesIn(title, folder, { screenshot } = {}) {
  const dialog = await waitForDialog(title);
  await typeLocation(dialog, folder.endsWith("/") ? folder : `${folder}/`);
  await keys(dialog, "Return");
  await sleep(600);
  await keys(dialog, "ctrl+a");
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
