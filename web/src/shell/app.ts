import { invoke } from "./bridge";

export function name(): Promise<string> {
  return invoke("plugin:app|name");
}

export function version(): Promise<string> {
  return invoke("plugin:app|version");
}

export function identifier(): Promise<string> {
  return invoke("plugin:app|identifier");
}
