import { useSyncExternalStore } from "react";
import type { ReadableStore } from "../lib/store";

export function useStore<S>(store: ReadableStore<S>): S {
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}

// One value derived from a store: the component re-renders only when that
// value changes (compared with Object.is), not at every change of the store.
// `select` must return a primitive or an object the store already holds.
export function useStoreValue<S, T>(store: ReadableStore<S>, select: (state: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.getSnapshot()));
}
