import { vi } from "vitest";

// jsdom lays nothing out: every box is 0 px. These give the page's scrolled
// lists a visible area and each drawn list item a height, as the web view
// would, so that what is drawn depends on what is in view. Spies end with
// each test (restoreMocks).
export const scrollerIds = ["video-scroller", "transfers-list"];

export function layOut({ width = 800, height = 600, itemHeight = 46 } = {}) {
  const isScroller = (element: HTMLElement) => scrollerIds.includes(element.dataset.testid ?? "");
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return isScroller(this) ? height : 0;
  });
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    return isScroller(this) ? width : 0;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-index") ? itemHeight : 0;
  });
}

// Scrolls a list as the user would, to `top` px from its start.
export function scrollTo(scroller: HTMLElement, top: number) {
  scroller.scrollTop = top;
  scroller.dispatchEvent(new Event("scroll"));
}
