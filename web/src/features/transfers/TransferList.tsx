import { useCallback, useState, type ReactNode } from "react";
import { VirtualStack } from "../../ui/VirtualStack";
import { cn } from "../../lib/cn";
import { animatedScrollBox } from "../../ui/scroll-box";

interface TransferListProps<T> {
  items: readonly T[];
  keyOf: (item: T) => string;
  empty: ReactNode;
  renderRow: (item: T) => ReactNode;
}

// A transfer row is at least 64 px high; rows are 6 px apart.
const rowHeight = 64;
const rowGap = 6;

// A tab's scrolling list, which draws only the rows near the visible area:
// the lists may hold thousands of items.
export function TransferList<T>({ items, keyOf, empty, renderRow }: TransferListProps<T>) {
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const itemKey = useCallback(
    (index: number) => {
      const item = items[index];
      return item === undefined ? index : keyOf(item);
    },
    [items, keyOf],
  );
  const estimateSize = useCallback(() => rowHeight, []);
  const renderItem = (index: number) => {
    const item = items[index];
    return item === undefined ? null : renderRow(item);
  };
  return (
    <div
      ref={setScroller}
      className={cn("min-h-0 flex-1 overflow-y-auto p-3", animatedScrollBox)}
      data-testid="transfers-list"
    >
      {items.length === 0 ? (
        empty
      ) : (
        <VirtualStack
          count={items.length}
          scroller={scroller}
          estimateSize={estimateSize}
          itemKey={itemKey}
          renderItem={renderItem}
          gap={rowGap}
          overscan={4}
        />
      )}
    </div>
  );
}
