export type ObserverFactory = (
  callback: IntersectionObserverCallback,
  options: IntersectionObserverInit,
) => Pick<IntersectionObserver, "observe" | "disconnect">;

const browserObserver: ObserverFactory = (callback, options) => new IntersectionObserver(callback, options);

// Loads the next page once the marker after the video list comes within
// 200 px of the visible area. Answers the disposer the screen calls when the
// marker goes or the paging conditions change.
export function observeListEnd(
  marker: Element,
  loadMore: () => unknown,
  createObserver: ObserverFactory = browserObserver,
): () => void {
  const observer = createObserver(
    (entries) => {
      if (entries.some((entry) => entry.isIntersecting)) void loadMore();
    },
    { rootMargin: "200px" },
  );
  observer.observe(marker);
  return () => {
    observer.disconnect();
  };
}
