// Merges a driver's patches into one record, as the transfer queue does: a
// key patched to undefined leaves the record. Listeners see every new state.
export function tracked(item) {
  let state = { ...item };
  const listeners = new Set();
  const onUpdate = (_key, patch) => {
    const next = { ...state };
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) delete next[key];
      else next[key] = value;
    }
    state = next;
    for (const listener of listeners) listener(state);
  };
  return {
    onUpdate,
    listeners,
    get state() {
      return state;
    },
  };
}
