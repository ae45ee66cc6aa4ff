// How a stress program of the real window ends: one line of figures in the
// form scripts/stress prints its phases in, what went wrong, and everything
// it started stopped. A failure is each of `missing`, a thrown `failure`, a
// window that is gone and each critical the application printed.
import { takeCriticals } from "./harness.mjs";
import { stopKeyring } from "./keyring.mjs";

export async function endStressRun(run) {
  const { label, count, missing, started, failure, details = [], session, platform, keyring, home } = run;
  const alive = session?.app.alive() ?? false;
  const criticals = takeCriticals();
  const failures = missing + (alive ? 0 : 1) + (failure ? 1 : 0) + criticals.length;
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`${label.padEnd(58)} ${String(count).padStart(8)}  failures ${failures}  (${seconds} s)`);
  for (const line of details) console.log(`  ${line}`);
  if (failure) console.error(failure);
  if (criticals.length) console.error(`criticals printed by the application:\n${criticals.join("\n")}`);
  if (!alive && session) console.error(`the application ended:\n${session.app.output().slice(-4000)}`);
  // Nothing the run started may still write below the home when it goes.
  await session?.stop();
  await platform.stop();
  if (keyring) await stopKeyring(keyring);
  home.remove();
  process.exit(failures ? 1 : 0);
}
