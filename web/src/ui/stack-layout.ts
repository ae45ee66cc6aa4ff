// Where each item of a column stands, from the items' heights and the space
// between them. Positions are from the column's own top.
export interface StackLayout {
  starts: readonly number[];
  sizes: readonly number[];
  total: number;
}

export function layOutStack(sizes: readonly number[], gap: number): StackLayout {
  const starts: number[] = [];
  let next = 0;
  for (const size of sizes) {
    starts.push(next);
    next += size + gap;
  }
  const total = sizes.length === 0 ? 0 : next - gap;
  return { starts, sizes, total };
}

export interface StackRange {
  first: number;
  last: number;
}

// The last item that starts at or above `top`: the first one in view.
function itemAt(starts: readonly number[], top: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const start = starts[middle] ?? 0;
    if (start < top) low = middle + 1;
    else if (start > top) high = middle - 1;
    else return middle;
  }
  return Math.max(low - 1, 0);
}

export interface StackView {
  // From the column's top; negative while the column starts below the view's top.
  top: number;
  height: number;
  // What the scroller holds below the column, which the view can scroll over.
  trailing: number;
}

// The items a view shows, widened by `overscan` items each way. A view said to
// be past the end of what it can scroll over shows the last screenful.
// Nothing is in view of a view of no height.
export function rangeInView(layout: StackLayout, view: StackView, overscan: number): StackRange | null {
  const { starts, sizes, total } = layout;
  const { height } = view;
  const count = starts.length;
  if (count === 0 || height <= 0) return null;
  const viewTop = Math.min(view.top, Math.max(total + view.trailing - height, 0));
  let first = count === 1 ? 0 : itemAt(starts, viewTop);
  let last = first;
  if (count === 1) last = 0;
  while (last < count - 1 && (starts[last] ?? 0) + (sizes[last] ?? 0) < viewTop + height) last++;
  first = Math.max(first - overscan, 0);
  last = Math.min(last + overscan, count - 1);
  return { first, last };
}
