import { useCallback, useEffect, useRef } from "react";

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
    const end = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", end);
      document.body.style.cursor = "";
      stop.current = null;
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", end);
    document.body.style.cursor = "col-resize";
    stop.current = end;
  }, [onWidth]);
}
