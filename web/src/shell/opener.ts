import { callBridge } from "./bridge";

/** Opens an http or https address in the user's default browser. */
export function open(url: string): Promise<void> {
  return callBridge("plugin:shell|open", { path: url });
}
