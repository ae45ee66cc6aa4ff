import { getToasts, subscribeToasts, type Toast } from "../../../src/lib/toast";

// Plays the queue's part for one item: merges every patch (a key set to
// undefined removes the field) and keeps the patches in order.
export function recorder<T extends object>(item: T) {
  const patches: Partial<T>[] = [];
  let state: T = { ...item };
  const onUpdate = (_key: string, patch: Partial<T>) => {
    patches.push(patch);
    const next: Record<string, unknown> = { ...(state as Record<string, unknown>) };
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) Reflect.deleteProperty(next, key);
      else next[key] = value;
    }
    state = next as T;
  };
  return {
    patches,
    onUpdate,
    get state(): T {
      return state;
    },
  };
}

// The toasts shown while a test runs.
export function watchToasts() {
  const seen: string[] = [];
  let last: Toast[] = getToasts();
  const stop = subscribeToasts((toasts) => {
    for (const toast of toasts) if (!last.some((old) => old.id === toast.id)) seen.push(toast.message);
    last = toasts;
  });
  return { seen, stop };
}
