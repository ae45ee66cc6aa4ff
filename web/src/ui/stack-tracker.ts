import type { Key } from "react";
import { flushSync } from "react-dom";
import { rangeInView, type StackLayout, type StackRange, type StackView } from "./stack-layout";

// A scroll is taken as over once no scroll event has come for this long.
const scrollSettleMs = 150;

export interface DrawnStack {
  layout: StackLayout;
  keys: readonly Key[];
  // Where the stack starts inside its scroller's content.
  scrollMargin: number;
  overscan: number;
  redraw: () => void;
}

function sameRange(a: StackRange | null, b: StackRange | null): boolean {
  return a === b || (a !== null && b !== null && a.first === b.first && a.last === b.last);
}

// What a virtual stack knows between its drawings: its scroller's view, the
// heights its items were measured at (by key, so an item keeps its height
// when the list moves around it), and whether a scroll is under way. It asks
// for a new drawing only when that would draw other items or change whether
// it is scrolling.
export class StackTracker {
  scrolling = false;
  private readonly sizes = new Map<Key, number>();
  private readonly watched = new Map<Element, Key>();
  // Boxes drawn again for items measured before: their first measurement
  // counts as a first one, since the layout had only the old height for them.
  private readonly redrawn = new WeakSet<Element>();
  private items: ResizeObserver | null = null;
  private drawn: DrawnStack | null = null;
  private scroller: HTMLElement | null = null;
  private offset = 0;
  private height = 0;
  private backward = false;
  // What the scroller holds below the stack, read as it scrolls.
  private trailing = 0;
  private settle: ReturnType<typeof setTimeout> | undefined;
  // How far to move the view for items measured above it, once the stack has
  // been drawn at their new heights (moved before, the scroller would clamp
  // the move to the old height), and the drawing that must come first.
  private shift = 0;
  private shiftAfter = 0;
  private drawing = 0;

  sizeOf(key: Key): number | undefined {
    return this.sizes.get(key);
  }

  update(drawn: DrawnStack): void {
    this.drawn = drawn;
    this.drawing++;
  }

  // Called once a drawing is in the document.
  drew(): void {
    const scroller = this.scroller;
    if (this.shift === 0 || this.drawing < this.shiftAfter) return;
    // From where the scroller stands now, which a scroll not yet reported may have moved.
    if (scroller) {
      scroller.scrollTop += this.shift;
      this.offset = scroller.scrollTop;
    }
    this.shift = 0;
  }

  view(): StackView {
    return { top: this.offset - (this.drawn?.scrollMargin ?? 0), height: this.height, trailing: this.trailing };
  }

  // Follows the scroller's scrolling and size until the returned function is called.
  follow(scroller: HTMLElement | null): (() => void) | undefined {
    this.scroller = scroller;
    if (!scroller) return undefined;
    this.offset = scroller.scrollTop;
    this.height = scroller.clientHeight;
    this.trailing = 0;
    const onScroll = () => {
      const drawn = this.drawn;
      const end = (drawn?.layout.total ?? 0) + (drawn?.scrollMargin ?? 0);
      this.trailing = Math.max(scroller.scrollHeight - end, 0);
      this.scrolled(scroller.scrollTop);
    };
    scroller.addEventListener("scroll", onScroll, { passive: true });
    const resizes =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            this.whileKeeping(() => {
              this.height = scroller.clientHeight;
            }, false);
          });
    resizes?.observe(scroller, { box: "content-box" });
    this.drawn?.redraw();
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      resizes?.disconnect();
      clearTimeout(this.settle);
      this.scrolling = false;
      this.backward = false;
      if (this.scroller === scroller) this.scroller = null;
    };
  }

  // Measures a drawn item now and whenever its box changes, until the
  // returned function is called.
  watch(element: HTMLElement, key: Key): () => void {
    this.watched.set(element, key);
    if (this.sizes.has(key)) this.redrawn.add(element);
    // Items drawn during a scroll are left to the observer, so that a scroll
    // step never waits for the layout.
    else if (!this.scrolling && this.measured(key, element.offsetHeight, true)) this.drawn?.redraw();
    this.observer()?.observe(element);
    return () => {
      this.watched.delete(element);
      this.items?.unobserve(element);
    };
  }

  stop(): void {
    this.items?.disconnect();
    this.items = null;
    this.watched.clear();
    clearTimeout(this.settle);
  }

  private observer(): ResizeObserver | null {
    if (this.items || typeof ResizeObserver === "undefined") return this.items;
    this.items = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const key = this.watched.get(entry.target);
        const box = entry.borderBoxSize[0];
        if (key === undefined || !box) continue;
        const first = this.redrawn.delete(entry.target) || !this.sizes.has(key);
        if (this.measured(key, Math.round(box.blockSize), first)) changed = true;
      }
      // New heights are drawn, and the view kept in place, before the frame shows.
      const drawn = this.drawn;
      if (changed && drawn) flushSync(drawn.redraw);
    });
    return this.items;
  }

  private scrolled(offset: number): void {
    if (offset !== this.offset) this.backward = offset < this.offset;
    clearTimeout(this.settle);
    this.settle = setTimeout(() => {
      this.whileKeeping(() => {
        this.scrolling = false;
        this.backward = false;
      }, false);
    }, scrollSettleMs);
    // The items a scroll brings are drawn in the frame that shows it.
    this.whileKeeping(() => {
      this.offset = offset;
      this.scrolling = true;
    }, true);
  }

  // An item above the view that changes height moves the view by as much,
  // so what is on screen stays where it is. Once measured, only an item wholly
  // above the view does, and not while scrolling back up, which would make
  // the items jump under the pointer.
  // Answers whether the stack must be drawn again.
  private measured(key: Key, size: number, first: boolean): boolean {
    const drawn = this.drawn;
    const index = drawn ? drawn.keys.indexOf(key) : -1;
    const known = this.sizes.get(key);
    this.sizes.set(key, size);
    if (!drawn || index < 0) return false;
    const start = drawn.layout.starts[index] ?? 0;
    const before = known ?? drawn.layout.sizes[index] ?? size;
    const delta = size - before;
    if (delta === 0) return false;
    const top = this.offset - drawn.scrollMargin;
    const above = first ? start < top : start + before <= top && !this.backward;
    if (above) {
      this.shift += delta;
      this.shiftAfter = this.drawing + 1;
    }
    return true;
  }

  // Applies a change to what the view shows and redraws when the drawn items
  // or the scrolling state differ afterwards.
  private whileKeeping(change: () => void, now: boolean): void {
    const drawn = this.drawn;
    const range = () => (drawn ? rangeInView(drawn.layout, this.view(), drawn.overscan) : null);
    const before = range();
    const wasScrolling = this.scrolling;
    change();
    if (!drawn || (sameRange(before, range()) && wasScrolling === this.scrolling)) return;
    if (now) flushSync(drawn.redraw);
    else drawn.redraw();
  }
}
