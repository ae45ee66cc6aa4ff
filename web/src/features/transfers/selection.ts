export interface SelectionState {
  // Listed items that are selected; a mark left behind by a dropped item
  // does not count.
  count: number;
  all: boolean;
}

export function selectionOf<T>(
  list: readonly T[],
  keyOf: (item: T) => string,
  keys: ReadonlySet<string>,
): SelectionState {
  let count = 0;
  for (const item of list) if (keys.has(keyOf(item))) count++;
  return { count, all: list.length > 0 && count === list.length };
}

// The select-all box: clears every mark when all items are selected, selects
// every item otherwise, through the queue's one toggle.
export function flipSelection<T>(
  list: readonly T[],
  keyOf: (item: T) => string,
  keys: ReadonlySet<string>,
  toggle: (key: string) => unknown,
): void {
  if (selectionOf(list, keyOf, keys).all) {
    for (const key of keys) toggle(key);
    return;
  }
  for (const item of list) if (!keys.has(keyOf(item))) toggle(keyOf(item));
}
