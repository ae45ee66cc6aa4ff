// Every change replaces a list by a new array in which changed items are
// merged copies; a change that alters nothing keeps the list itself, so that
// nobody is told of it.

// A key present with the value undefined removes the field.
export function mergePatch<T extends object>(item: T, patch: Partial<T>): T {
  let next: Record<string, unknown> | undefined;
  for (const [key, value] of Object.entries(patch)) {
    const current = (item as Record<string, unknown>)[key];
    if (value === undefined ? !(key in item) : Object.is(current, value)) continue;
    next ??= { ...(item as Record<string, unknown>) };
    if (value === undefined) Reflect.deleteProperty(next, key);
    else next[key] = value;
  }
  return next === undefined ? item : (next as T);
}

export function patchItems<T extends object>(
  list: T[],
  matches: (item: T) => boolean,
  patch: Partial<T> | ((item: T) => Partial<T>),
): T[] {
  let next: T[] | undefined;
  list.forEach((item, index) => {
    if (!matches(item)) return;
    const merged = mergePatch(item, typeof patch === "function" ? patch(item) : patch);
    if (merged === item) return;
    next ??= [...list];
    next[index] = merged;
  });
  return next ?? list;
}

export function withoutItems<T>(list: T[], drop: (item: T) => boolean): T[] {
  const kept = list.filter((item) => !drop(item));
  return kept.length === list.length ? list : kept;
}

export function toggled<K>(set: ReadonlySet<K>, key: K): ReadonlySet<K> {
  const next = new Set(set);
  if (!next.delete(key)) next.add(key);
  return next;
}

export function withoutKeys<K>(set: ReadonlySet<K>, keys: Iterable<K>): ReadonlySet<K> {
  const next = new Set(set);
  for (const key of keys) next.delete(key);
  return next.size === set.size ? set : next;
}

export const isRetryDue = (retryAt: number | undefined, now: number = Date.now()): boolean =>
  retryAt === undefined || retryAt === 0 || retryAt <= now;
