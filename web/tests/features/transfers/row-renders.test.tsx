import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createElement, Profiler } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TransfersDialog, type TransfersQueue } from "../../../src/features/transfers";
import type { TransfersTab } from "../../../src/features/view-state";
import type { TransferRowProps } from "../../../src/ui/TransferRow";
import { queueHarness } from "../../transfers/queue/support/queue-harness";
import { layOut, scrollTo } from "../../ui/support/layout";
import { download, MiB, queueDouble, upload } from "./queue-double";

// Every drawn row reports its renders through a Profiler named after its label.
const { rendered } = vi.hoisted(() => ({ rendered: [] as string[] }));
vi.mock("../../../src/ui/TransferRow", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../src/ui/TransferRow")>();
  const CountedRow = (props: TransferRowProps) =>
    createElement(
      Profiler,
      { id: props.label, onRender: (id: string) => rendered.push(id) },
      createElement(actual.TransferRow, props),
    );
  return { ...actual, TransferRow: CountedRow };
});

afterEach(cleanup);

// Two thousand rows take seconds to build in jsdom; nothing here is timed.
const slow = { timeout: 60_000 };
const itemCount = 2000;
const reporting = [3, 400, 999, 1000, 1500, 1999];
const uploads = Array.from({ length: itemCount }, (_, i) =>
  upload(`u${i}`, { status: reporting.includes(i) ? "uploading" : "pending" }),
);
const downloads = Array.from({ length: itemCount }, (_, i) =>
  download(`v${i}`, { status: reporting.includes(i) ? "downloading" : "paused" }),
);

function Panel({
  queue,
  tab,
  openPath,
}: {
  queue: TransfersQueue;
  tab: TransfersTab;
  openPath: (path: string) => unknown;
}) {
  return (
    <TransfersDialog
      open
      tab={tab}
      onTabChange={vi.fn()}
      onClose={vi.fn()}
      queue={queue}
      verifyDownload={vi.fn()}
      handleVerifyAll={vi.fn()}
      openPath={openPath}
    />
  );
}

// What a change to the row labelled `label` may redraw: that row while it is
// drawn, nothing while it is off screen (only the rows near the visible area
// are in the document).
const redrawOf = (label: string): string[] => (document.querySelector(`[title="${label}"]`) === null ? [] : [label]);

// The labels of the rows drawn again by `change`.
function rowsRedrawnBy(change: () => void): string[] {
  rendered.length = 0;
  act(change);
  return [...rendered];
}

describe("with 2,000 rows and 6 transfers reporting", () => {
  it(
    "only the rows near the visible area are drawn, and scrolling brings the others",
    () => {
      layOut({ itemHeight: 64 });
      render(<Panel queue={queueDouble({ uploads }).queue} tab="uploads" openPath={() => undefined} />);
      expect(document.querySelector('[title="u1999.mov"]')).toBeNull();
      act(() => {
        scrollTo(screen.getByTestId("transfers-list"), 70 * 2000);
      });
      expect(document.querySelector('[title="u1999.mov"]')).not.toBeNull();
      expect(document.querySelector('[title="u0.mov"]')).toBeNull();
    },
    slow.timeout,
  );

  it.each([
    ["uploads", (i: number) => `u${i}`, (i: number) => `u${i}.mov`],
    ["downloads", (i: number) => `v${i}`, (i: number) => `v${i}.mp4`],
  ] as const)(
    "a change on the %s tab redraws only the rows it changed",
    (tab, key, label) => {
      const double = queueDouble({ uploads, downloads });
      const patch = tab === "uploads" ? double.patchUpload : double.patchDownload;
      const patchOther = tab === "uploads" ? double.patchDownload : double.patchUpload;
      layOut({ itemHeight: 64 });
      const view = render(<Panel queue={double.queue} tab={tab} openPath={() => undefined} />);
      const drawn = new Set(rendered).size;
      expect(drawn).toBeGreaterThan(5);
      expect(drawn).toBeLessThan(40);

      for (const [event, index] of reporting.entries()) {
        const redrawn = rowsRedrawnBy(() => {
          patch(key(index), { progress: event + 1, speed: MiB, eta: 10 });
        });
        expect(redrawn).toEqual(redrawOf(label(index)));
      }
      expect(
        rowsRedrawnBy(() => {
          patchOther(tab === "uploads" ? "v3" : "u3", { progress: 50 });
        }),
      ).toEqual([]);

      const box = view.baseElement.querySelector(`[aria-label="Select ${label(7)}"]`);
      if (box === null) throw new Error("the row has no check box");
      expect(rowsRedrawnBy(() => fireEvent.click(box))).toEqual([label(7)]);

      // A parent that hands in a fresh callback on each of its renders.
      expect(
        rowsRedrawnBy(() => {
          view.rerender(<Panel queue={double.queue} tab={tab} openPath={() => undefined} />);
        }),
      ).toEqual([]);
    },
    slow.timeout,
  );

  it(
    "a progress event through the transfer queue redraws only its row",
    async () => {
      const h = queueHarness();
      await h.queue.start();
      h.queue.addDownloads(downloads.map((item) => ({ ...item, lastUpdated: 1 })));
      layOut({ itemHeight: 64 });
      render(<Panel queue={h.queue} tab="downloads" openPath={vi.fn()} />);
      for (const index of reporting) {
        const redrawn = rowsRedrawnBy(() => {
          h.progress({ videoId: `v${index}`, progress: 10, downloadedBytes: MiB, totalBytes: 10 * MiB });
        });
        expect(redrawn).toEqual(redrawOf(`v${index}.mp4`));
      }
      await h.queue.stop();
    },
    slow.timeout,
  );
});
