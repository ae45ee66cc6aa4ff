import type { ReadableStore } from "../../../src/lib/store";

// Resolves with the first snapshot that satisfies the predicate, the present
// one included. The test's own time limit bounds the wait.
export function until<S>(store: ReadableStore<S>, predicate: (state: S) => boolean): Promise<S> {
  return new Promise((resolve) => {
    const check = () => {
      const state = store.getSnapshot();
      if (!predicate(state)) return false;
      unsubscribe();
      resolve(state);
      return true;
    };
    const unsubscribe = store.subscribe(check);
    check();
  });
}
