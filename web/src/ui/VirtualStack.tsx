import {
  useEffect,
  useLayoutEffect,
  useReducer,
  useRef,
  useState,
  type Key,
  type ReactNode,
  type RefObject,
} from "react";
import { flushSync } from "react-dom";
import { FrameQueue } from "./frame-queue";
import { StackTracker } from "./stack-tracker";
import { layOutStack, rangeInView } from "./stack-layout";

export interface VirtualStackProps {
  count: number;
  // The element that scrolls the stack (null until it is drawn); the stack
  // need not be its first child.
  scroller: HTMLElement | null;
  // A first guess at an item's height, before it has been drawn and measured.
  estimateSize: (index: number) => number;
  itemKey: (index: number) => Key;
  renderItem: (index: number) => ReactNode;
  // A cheaper stand-in for an item that comes into view during a scroll;
  // the item itself replaces it a frame or more later, one item per frame,
  // so that a long scroll step never has to draw a screenful in one frame.
  renderSketch?: (index: number) => ReactNode;
  // Space between items, in px.
  gap: number;
  // Items drawn beyond each edge of the visible area, so that a scroll step
  // shows drawn items before the next ones are made.
  overscan?: number;
  testId?: string;
}

// Where the stack starts inside its scroller's content, so that the visible
// range is worked out from the stack's own top.
function useOffsetIn(scroller: HTMLElement | null, stack: RefObject<HTMLElement | null>): number {
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const outer = scroller;
    const inner = stack.current;
    if (!outer || !inner) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- read from the layout, which exists only once drawn
    setOffset(inner.getBoundingClientRect().top - outer.getBoundingClientRect().top + outer.scrollTop);
  }, [scroller, stack]);
  return offset;
}

// An item drawn first as its sketch, when it has one and came into view
// while scrolling, then in full at its turn in the queue. Whichever it shows
// keeps its place: the two are meant to be of one height.
function StackItem({
  sketched,
  queue,
  render,
  sketch,
}: {
  sketched: boolean;
  queue: FrameQueue;
  render: () => ReactNode;
  sketch: (() => ReactNode) | undefined;
}) {
  const [full, setFull] = useState(!(sketched && sketch));
  useEffect(() => {
    if (full) return;
    // Drawn in the frame it is given, not in a later task.
    return queue.enqueue(() => {
      flushSync(() => {
        setFull(true);
      });
    });
  }, [full, queue]);
  return full || !sketch ? render() : sketch();
}

// One drawn item's box: placed at its start, and measured by the tracker for
// as long as it is drawn.
function StackSlot({
  index,
  itemKey,
  top,
  tracker,
  children,
}: {
  index: number;
  itemKey: Key;
  top: number;
  tracker: StackTracker;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    return tracker.watch(element, itemKey);
  }, [tracker, itemKey]);
  return (
    <div
      ref={box}
      data-index={index}
      // Each item is a layer of its own (it is moved by a transform), so
      // an item whose menu is open, or that is pointed at or focused, is
      // raised above the items after it, which its menu overlaps.
      className="absolute left-0 top-0 w-full focus-within:z-10 hover:z-10 has-[[role=menu]]:z-20"
      style={{ transform: `translateY(${top}px)` }}
    >
      {children}
    </div>
  );
}

// A column of items of which only those on screen, and a margin around
// them, are in the document; the others are stood in for by the stack's
// height. Items are measured once drawn, so they may differ in height.
export function VirtualStack({
  count,
  scroller,
  estimateSize,
  itemKey,
  renderItem,
  renderSketch,
  gap,
  overscan = 6,
  testId,
}: VirtualStackProps) {
  const stack = useRef<HTMLDivElement>(null);
  const scrollMargin = useOffsetIn(scroller, stack);
  const [queue] = useState(() => new FrameQueue());
  const [, redraw] = useReducer((turn: number) => turn + 1, 0);
  const [tracker] = useState(() => new StackTracker());
  const keys = Array.from({ length: count }, (_, index) => itemKey(index));
  const layout = layOutStack(
    keys.map((key, index) => tracker.sizeOf(key) ?? estimateSize(index)),
    gap,
  );
  tracker.update({ layout, keys, scrollMargin, overscan, redraw });
  useLayoutEffect(() => tracker.follow(scroller), [tracker, scroller]);
  useLayoutEffect(() => {
    tracker.drew();
  });
  useEffect(
    () => () => {
      tracker.stop();
    },
    [tracker],
  );
  const range = rangeInView(layout, tracker.view(), overscan);
  const drawn = range
    ? keys.slice(range.first, range.last + 1).map((key, at) => ({ key, index: range.first + at }))
    : [];
  return (
    <div ref={stack} className="relative w-full" style={{ height: layout.total }} data-testid={testId}>
      {drawn.map(({ key, index }) => (
        <StackSlot key={key} index={index} itemKey={key} top={layout.starts[index] ?? 0} tracker={tracker}>
          <StackItem
            sketched={tracker.scrolling}
            queue={queue}
            render={() => renderItem(index)}
            sketch={renderSketch && (() => renderSketch(index))}
          />
        </StackSlot>
      ))}
    </div>
  );
}
