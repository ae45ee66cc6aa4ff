import { describe, expect, it, vi } from "vitest";
import { observeListEnd, type ObserverFactory } from "../../src/library/list-end-observer";

// Stands in for the browser's IntersectionObserver, which jsdom lacks: it
// records what is observed and lets the test report intersections.
function fakeObservers() {
  const made: {
    options: IntersectionObserverInit;
    observed: Element[];
    disconnected: boolean;
    report: (visible: boolean) => void;
  }[] = [];
  const factory: ObserverFactory = (callback, options) => {
    const observer = {
      options,
      observed: [] as Element[],
      disconnected: false,
      report: (visible: boolean) => {
        callback([{ isIntersecting: visible } as IntersectionObserverEntry], {} as IntersectionObserver);
      },
      observe: (element: Element) => {
        observer.observed.push(element);
      },
      disconnect: () => {
        observer.disconnected = true;
      },
    };
    made.push(observer);
    return observer;
  };
  return { made, factory };
}

describe("the end of the video list", () => {
  it("loads more when the marker comes within 200 px, not when it leaves, until disposed", () => {
    const { made, factory } = fakeObservers();
    const marker = document.createElement("div");
    const loadMore = vi.fn();
    const dispose = observeListEnd(marker, loadMore, factory);
    const [observer] = made;
    expect(observer).toMatchObject({ options: { rootMargin: "200px" }, observed: [marker], disconnected: false });
    observer?.report(false);
    expect(loadMore).not.toHaveBeenCalled();
    observer?.report(true);
    expect(loadMore).toHaveBeenCalledTimes(1);
    dispose();
    expect(observer?.disconnected).toBe(true);
  });
});
