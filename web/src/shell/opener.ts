import { invoke } from "./bridge";

/** Opens an http or https address in the user's default browser. */
export function open(url: string): Promise<void> {
  return invoke("plugin:shell|open", { path: url });
}
