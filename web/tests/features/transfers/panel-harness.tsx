import { render, screen, within } from "@testing-library/react";
import { vi } from "vitest";
import { TransfersDialog, type TransfersSnapshot } from "../../../src/features/transfers";
import type { TransfersTab } from "../../../src/features/view-state";
import { layOut } from "../../ui/support/layout";
import { queueDouble } from "./queue-double";

export function renderPanel(initial: Partial<TransfersSnapshot>, tab: TransfersTab = "uploads") {
  layOut({ itemHeight: 64 });
  const double = queueDouble(initial);
  const extras = { verifyDownload: vi.fn(), handleVerifyAll: vi.fn(), openPath: vi.fn() };
  const onTabChange = vi.fn();
  const onClose = vi.fn();
  const view = render(
    <TransfersDialog open tab={tab} onTabChange={onTabChange} onClose={onClose} queue={double.queue} {...extras} />,
  );
  return { ...double, extras, onTabChange, onClose, view };
}

export const rows = (): HTMLElement[] => screen.queryAllByTestId("transfer-row");

export function onlyRow(): HTMLElement {
  const [row, ...others] = rows();
  if (row === undefined || others.length > 0) throw new Error(`expected one row, found ${rows().length}`);
  return row;
}

// What a row shows, as the user reads it.
export function rowTexts(row: HTMLElement) {
  const status = within(row).getByTestId("transfer-status");
  return {
    label: row.querySelector("[title]")?.textContent,
    word: status.firstElementChild?.textContent,
    detail: within(row).queryByTestId("transfer-detail")?.textContent ?? null,
    sub: within(row).getByTestId("transfer-sub").textContent,
    percent: within(row).getByTestId("transfer-sub").nextElementSibling?.textContent ?? null,
    buttons: within(row)
      .queryAllByRole("button")
      .map((button) => button.getAttribute("title")),
  };
}

export const toolbarButtons = (): (string | null)[] =>
  within(screen.getByTestId("transfers-toolbar"))
    .queryAllByRole("button")
    .map((button) => button.textContent);

export const toolbarButton = (name: string): HTMLElement =>
  within(screen.getByTestId("transfers-toolbar")).getByRole("button", { name });
