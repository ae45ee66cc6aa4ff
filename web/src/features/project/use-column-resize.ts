import { useCallback, useEffect, useRef } from "react";

// A rule over every element, so that rows and buttons with cursors of their
// own show the column cursor too while a resize runs.
function showColumnCursorEverywhere(): () => void {
  const rule = document.createElement("style");
  rule.textContent = "* { cursor: col-resize !important; }";
  document.head.appendChild(rule);
  return () => {
    rule.remove();
  };
}

// While a resize runs the width follows the pointer anywhere in the window
// and the whole document shows the column cursor; a release anywhere ends it.
export function useColumnResize(onWidth: (pointerX: number) => void): () => void {
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);
  return useCallback(() => {
    stop.current?.();
    const move = (event: MouseEvent) => {
      onWidth(event.clientX);
    };
    const restoreCursor = showColumnCursorEverywhere();
    const end = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", end);
      restoreCursor();
      stop.current = null;
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", end);
    stop.current = end;
  }, [onWidth]);
}
