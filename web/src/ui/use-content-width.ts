import { useLayoutEffect, useState } from "react";

function contentWidth(element: HTMLElement): number {
  const style = getComputedStyle(element);
  return element.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
}

// The width inside an element's padding, followed as the element is resized
// (0 where nothing is laid out).
export function useContentWidth(target: HTMLElement | null): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (!target) return;
    const measure = () => {
      setWidth(contentWidth(target));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(target);
    return () => {
      observer.disconnect();
    };
  }, [target]);
  return width;
}
