import { useSyncExternalStore } from "react";
import type { ReadableStore } from "../lib/store";

export function useStore<S>(store: ReadableStore<S>): S {
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}
