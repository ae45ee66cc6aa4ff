// The transfers panel with 2,000 items: how long it takes to open, and what
// one progress event costs while 6 transfers report (time, and rows drawn
// again, counted by a Profiler around every row). Prints; asserts nothing.
// jsdom lays nothing out, so the list is given a 600 px visible area and
// 64 px rows, as in the window; bench/many-videos times the real window.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { createElement, memo, Profiler, useState } from "react";
import { it, vi } from "vitest";
import { TransfersDialog, type TransfersQueue } from "../web/src/features/transfers";
import type { TransfersTab } from "../web/src/features/view-state";
import type { TransferRowProps } from "../web/src/ui/TransferRow";
import { download, MiB, queueDouble, upload } from "../web/tests/features/transfers/queue-double";
import { layOut } from "../web/tests/ui/support/layout";

const { drawn } = vi.hoisted(() => ({ drawn: { rows: 0 } }));
vi.mock("../web/src/ui/TransferRow", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../web/src/ui/TransferRow")>();
  const onRender = () => {
    drawn.rows++;
  };
  const CountedRow = (props: TransferRowProps) =>
    createElement(Profiler, { id: "row", onRender }, createElement(actual.TransferRow, props));
  return { ...actual, TransferRow: CountedRow };
});

const ITEMS = 2000;
const OPENS = 5;
const EVENTS = 300;
const reporting = [3, 400, 999, 1000, 1500, 1999];
const uploads = Array.from({ length: ITEMS }, (_, i) =>
  upload(`u${i}`, { status: reporting.includes(i) ? "uploading" : "pending" }),
);
const downloads = Array.from({ length: ITEMS }, (_, i) =>
  download(`v${i}`, { status: reporting.includes(i) ? "downloading" : "paused", localPath: `/dl/v${i}.mp4` }),
);

const noop = () => undefined;
const panel = (queue: TransfersQueue, tab: TransfersTab) =>
  createElement(TransfersDialog, {
    open: true,
    tab,
    onTabChange: noop,
    onClose: noop,
    queue,
    verifyDownload: noop,
    handleVerifyAll: noop,
    openPath: noop,
  });

function timed(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const at = (values: number[], q: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))] ?? NaN;
const ms = (value: number) => `${value.toFixed(2)} ms`;

function measureOpen(tab: TransfersTab): void {
  const double = queueDouble({ uploads, downloads });
  const times: number[] = [];
  let drawnRows = 0;
  for (let i = 0; i < OPENS; i++) {
    times.push(timed(() => render(panel(double.queue, tab))));
    drawnRows = document.querySelectorAll('[data-testid="transfer-row"]').length;
    cleanup();
  }
  console.log(
    `transfers-panel: open on ${tab} with ${ITEMS} rows: median ${ms(median(times))}, fastest ${ms(Math.min(...times))}, slowest ${ms(Math.max(...times))} (${OPENS} opens, jsdom), rows drawn ${drawnRows}`,
  );
}

function measureProgress(tab: TransfersTab): void {
  const double = queueDouble({ uploads, downloads });
  render(panel(double.queue, tab));
  const times: number[] = [];
  let rows = 0;
  for (let event = 0; event < EVENTS; event++) {
    const index = reporting[event % reporting.length] ?? 0;
    const patch = { progress: (event / EVENTS) * 100, speed: MiB + event, eta: EVENTS - event };
    drawn.rows = 0;
    times.push(
      timed(() => {
        act(() => {
          if (tab === "uploads") double.patchUpload(`u${index}`, patch);
          else double.patchDownload(`v${index}`, patch);
        });
      }),
    );
    rows += drawn.rows;
  }
  console.log(
    `transfers-panel: progress event on ${tab} (${ITEMS} rows, ${reporting.length} reporting): median ${ms(median(times))}, p95 ${ms(at(times, 0.95))}, rows drawn per event ${(rows / EVENTS).toFixed(2)}`,
  );
  cleanup();
}

function measureSelectAll(): void {
  const double = queueDouble({ uploads });
  const view = render(panel(double.queue, "uploads"));
  const box = view.baseElement.querySelector('[aria-label="Select all"]');
  if (box === null) throw new Error("no select-all box");
  drawn.rows = 0;
  const time = timed(() => fireEvent.click(box));
  console.log(`transfers-panel: select all ${ITEMS} uploads: ${ms(time)}, rows drawn ${drawn.rows}`);
  cleanup();
}

// The floors to read the figures against, in the same document: as many
// plain elements as the rows hold, and a parent redrawing 2,000 memoised
// children none of which changed.
function measureReferences(): void {
  const spans = Array.from({ length: ITEMS }, (_, i) =>
    createElement(
      "div",
      { key: i, className: "row" },
      ...Array.from({ length: 30 }, (_, j) => createElement("span", { key: j, className: "cell" }, "·")),
    ),
  );
  const plain = timed(() => render(createElement("div", null, spans)));
  cleanup();
  const Child = memo(function Child({ value }: { value: number }) {
    return createElement("span", null, value);
  });
  let bump = noop;
  function Parent() {
    const [tick, setTick] = useState(0);
    bump = () => {
      setTick((value) => value + 1);
    };
    return createElement(
      "div",
      { "data-tick": tick },
      Array.from({ length: ITEMS }, (_, i) => createElement(Child, { key: i, value: i })),
    );
  }
  render(createElement(Parent));
  const times = Array.from({ length: 100 }, () => timed(() => act(bump)));
  cleanup();
  console.log(
    `transfers-panel: reference: ${ITEMS} blocks of 30 plain elements drawn in ${ms(plain)}; a parent over ${ITEMS} unchanged memoised children redrawn in ${ms(median(times))} (median)`,
  );
}

it("measures the transfers panel", () => {
  layOut({ itemHeight: 64 });
  measureReferences();
  for (const tab of ["uploads", "downloads"] as const) {
    measureOpen(tab);
    measureProgress(tab);
  }
  measureSelectAll();
});
