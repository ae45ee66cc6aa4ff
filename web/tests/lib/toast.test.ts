import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The store is module-level: each test loads a fresh copy, as a page load would.
type ToastModule = typeof import("../../src/lib/toast");
let store: ToastModule;

beforeEach(async () => {
  vi.resetModules();
  vi.useFakeTimers();
  store = await import("../../src/lib/toast");
});

afterEach(() => {
  vi.useRealTimers();
});

const ids = () => store.getToasts().map((toast) => toast.id);

describe("showToast", () => {
  it("keeps the newest four of five toasts in a row", () => {
    const sizes: number[] = [];
    store.subscribeToasts((toasts) => sizes.push(toasts.length));
    for (let n = 0; n < 5; n++) store.showToast({ type: "success", message: `m${n}` });
    expect(ids()).toEqual(["toast-1", "toast-2", "toast-3", "toast-4"]);
    expect(store.getToasts().map((toast) => toast.message)).toEqual(["m1", "m2", "m3", "m4"]);
    expect(sizes).toEqual([1, 2, 3, 4, 4]);
  });

  it.each([
    ["a toast without a duration", () => store.showToast({ type: "success", message: "m" }), 4000],
    ["an error toast", () => store.showErrorToast("m"), 6000],
    ["a toast of 1500 ms", () => store.showToast({ message: "m", duration: 1500 }), 1500],
  ])("removes %s after its duration", (_name, show, duration) => {
    const id = show();
    vi.advanceTimersByTime(duration - 1);
    expect(ids()).toEqual([id]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([]);
  });

  it("leaves a toast of duration 0 until it is dismissed", () => {
    const id = store.showToast({ type: "error", message: "m", duration: 0 });
    vi.advanceTimersByTime(24 * 60 * 60 * 1000);
    expect(ids()).toEqual([id]);
    store.dismissToast(id);
    expect(ids()).toEqual([]);
  });

  it("gives an error toast its type and never reuses an id", () => {
    const first = store.showErrorToast("failed");
    store.dismissToast(first);
    const second = store.showErrorToast("failed");
    expect([first, second]).toEqual(["toast-0", "toast-1"]);
    expect(store.getToasts()).toEqual([{ id: "toast-1", type: "error", message: "failed", duration: 6000 }]);
  });

  it("lets the timer of a pushed-out toast find nothing to remove", () => {
    store.showToast({ message: "first", duration: 1000 });
    for (let n = 0; n < 4; n++) store.showToast({ message: `later ${n}`, duration: 0 });
    const before = ids();
    vi.advanceTimersByTime(1000);
    expect(ids()).toEqual(before);
  });
});

describe("dismissToast", () => {
  it("removes only the named toast, and still notifies for an unknown id", () => {
    const [a, b] = [store.showToast({ message: "a", duration: 0 }), store.showToast({ message: "b", duration: 0 })];
    const listener = vi.fn();
    store.subscribeToasts(listener);
    store.dismissToast(a);
    expect(ids()).toEqual([b]);
    store.dismissToast("toast-99");
    expect(ids()).toEqual([b]);
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe("listeners and copies", () => {
  it("hands every listener and every reader its own copy", () => {
    const seen: unknown[][] = [];
    store.subscribeToasts((toasts) => {
      toasts.length = 0;
    });
    store.subscribeToasts((toasts) => seen.push(toasts));
    store.showToast({ message: "m", duration: 0 });
    store.getToasts().pop();
    expect(seen[0]).toHaveLength(1);
    expect(ids()).toHaveLength(1);
  });

  it("stops telling a listener once it is removed", () => {
    const listener = vi.fn();
    const stop = store.subscribeToasts(listener);
    store.notifyToastListeners();
    stop();
    store.notifyToastListeners();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("gives useStore a snapshot that changes only with the list", () => {
    const listener = vi.fn();
    store.toastStore.subscribe(listener);
    const empty = store.toastStore.getSnapshot();
    expect(store.toastStore.getSnapshot()).toBe(empty);
    store.showToast({ message: "m", duration: 0 });
    const shown = store.toastStore.getSnapshot();
    expect(shown).not.toBe(empty);
    expect(shown).toEqual(store.getToasts());
    expect(store.toastStore.getSnapshot()).toBe(shown);
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
