// A Secret Service of a test's own on the suite's session bus, and what the
// application keeps in it.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { identifier, processTree, runTool, waitFor } from "./harness.mjs";

// gnome-keyring with a login keyring unlocked by a throwaway password (an
// empty one makes no keyring, and every store would then ask a prompter).
// Without it (`loginKeyring: false`), as on a first desktop session, every
// store raises the prompter's "Choose password for new keyring".
export async function startKeyring(homeDir, { loginKeyring = true } = {}) {
  const args = ["--replace", "--foreground", ...(loginKeyring ? ["--unlock"] : []), "--components=secrets"];
  const daemon = spawn("gnome-keyring-daemon", args, {
    env: { ...process.env, HOME: homeDir },
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end(loginKeyring ? "throwaway" : "");
  await waitFor("the Secret Service", async () => {
    const { stdout } = await runTool("dbus-send", [
      "--session",
      "--print-reply",
      "--dest=org.freedesktop.DBus",
      "/org/freedesktop/DBus",
      "org.freedesktop.DBus.NameHasOwner",
      "string:org.freedesktop.secrets",
    ]);
    return stdout.includes("boolean true");
  });
  return daemon;
}

// Ends the daemon and returns once it has: it writes below the home it was
// given until then.
export async function stopKeyring(daemon) {
  if (daemon.exitCode !== null || daemon.signalCode !== null) return;
  const exited = once(daemon, "exit");
  await processTree([daemon.pid]).ended();
  await exited;
}

// The prompter's window (gcr-prompter's, which sets no title), when one shows.
export async function keyringPrompt() {
  const { stdout } = await runTool("xdotool", ["search", "--onlyvisible", "--class", "gcr-prompter"]).catch(() => ({
    stdout: "",
  }));
  return stdout.trim().split("\n").filter(Boolean)[0] ?? null;
}

// The object paths of the application's items in the Secret Service.
export async function storedItems() {
  const { stdout } = await runTool("dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.secrets",
    "/org/freedesktop/secrets",
    "org.freedesktop.Secret.Service.SearchItems",
    `dict:string:string:application,${identifier}`,
  ]);
  return stdout.match(/object path "[^"]+"/g) ?? [];
}
