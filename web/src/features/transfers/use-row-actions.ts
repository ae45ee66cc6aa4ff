import { useLayoutEffect, useMemo, useRef } from "react";
import type { RowActions } from "./TransferItemRows";
import type { TransfersExtras, TransfersQueue } from "./transfers-queue";

const ignore = () => undefined;

// The rows' actions as one object that changes only with the queue (built
// once by the composition root), reading the latest planner callbacks: a
// parent that hands in fresh arrow functions on each render must not redraw
// two thousand memoised rows.
export function useRowActions(
  queue: TransfersQueue,
  verifyDownload: TransfersExtras["verifyDownload"],
  openPath: TransfersExtras["openPath"],
): RowActions {
  const latest = useRef({ verifyDownload, openPath });
  useLayoutEffect(() => {
    latest.current = { verifyDownload, openPath };
  });
  return useMemo<RowActions>(
    () => ({
      queue,
      verifyDownload: (item) => latest.current.verifyDownload(item),
      // A failed reveal changes nothing in the panel.
      openPath: (path) => {
        Promise.resolve()
          .then(() => latest.current.openPath(path))
          .catch(ignore);
      },
    }),
    [queue],
  );
}
