// The page's state lives in small stores that React reads through
// useSyncExternalStore: a snapshot that changes identity only when it changes,
// and listeners told after every change.
export interface ReadableStore<S> {
  subscribe: (listener: () => void) => () => void;
  getSnapshot: () => S;
}

export interface Store<S> extends ReadableStore<S> {
  // Merges a partial state (or the result of an updater) into the snapshot.
  // A patch that changes no field keeps the snapshot and tells nobody.
  update: (patch: Partial<S> | ((state: S) => Partial<S>)) => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => state,
    update(patch) {
      const changes = typeof patch === "function" ? patch(state) : patch;
      const changed = (Object.keys(changes) as (keyof S)[]).some((key) => !Object.is(state[key], changes[key]));
      if (!changed) return;
      state = { ...state, ...changes };
      for (const listener of [...listeners]) listener();
    },
  };
}
