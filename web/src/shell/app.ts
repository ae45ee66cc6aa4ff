import { callBridge } from "./bridge";

export function name(): Promise<string> {
  return callBridge("plugin:app|name");
}

export function version(): Promise<string> {
  return callBridge("plugin:app|version");
}

export function identifier(): Promise<string> {
  return callBridge("plugin:app|identifier");
}
