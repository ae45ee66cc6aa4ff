import { describe, expect, it, vi } from "vitest";
import { createStore } from "../../src/lib/store";

describe("createStore", () => {
  it("keeps the snapshot and stays quiet for a patch that changes nothing", () => {
    const store = createStore({ a: 1, b: "x" });
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.getSnapshot();
    store.update({ a: 1 });
    expect(store.getSnapshot()).toBe(before);
    expect(listener).not.toHaveBeenCalled();
    store.update((s) => ({ a: s.a + 1 }));
    expect(store.getSnapshot()).toEqual({ a: 2, b: "x" });
    expect(store.getSnapshot()).not.toBe(before);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("stops telling a listener once it unsubscribed", () => {
    const store = createStore({ n: 0 });
    const second = vi.fn();
    const unsubscribeSecond = store.subscribe(second);
    store.subscribe(() => {
      unsubscribeSecond();
    });
    store.update({ n: 1 });
    store.update({ n: 2 });
    expect(second).toHaveBeenCalledTimes(1);
  });
});
