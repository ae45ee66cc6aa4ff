import { describe, expect, it } from "vitest";
import type { FolderNode } from "../../../src/api/records";
import {
  clearFolders,
  endFolderDrag,
  extendFolderDrag,
  folderClick,
  noFolderSelection,
  startFolderDrag,
  type FolderSelection,
} from "../../../src/features/project/folder-selection";
import { visibleFolderOrder } from "../../../src/features/project/folder-tree";

// A (A1, A2 (A2a)), B, C (C1); A is expanded, A2 and C are collapsed.
const folder = (id: string, children: FolderNode[] = []): FolderNode => ({ id, name: id, children });
const tree = [folder("A", [folder("A1"), folder("A2", [folder("A2a")])]), folder("B"), folder("C", [folder("C1")])];
const order = visibleFolderOrder(tree, new Set(["A"]));

type Step =
  | { click: string; shift?: boolean; ctrl?: boolean; meta?: boolean }
  | { press: string }
  | { enter: string }
  | { release: true }
  | { clear: true };

function run(steps: Step[]) {
  let selection: FolderSelection = noFolderSelection;
  const opened: string[] = [];
  for (const step of steps) {
    if ("click" in step) {
      const keys = { shiftKey: step.shift ?? false, ctrlKey: step.ctrl ?? false, metaKey: step.meta ?? false };
      const outcome = folderClick(selection, step.click, keys, order);
      selection = outcome.selection;
      if (outcome.open !== undefined) opened.push(outcome.open);
    } else if ("press" in step) selection = startFolderDrag(selection, step.press);
    else if ("enter" in step) selection = extendFolderDrag(selection, step.enter, order);
    else if ("release" in step) selection = endFolderDrag(selection);
    else selection = clearFolders(selection);
  }
  return { selected: selection.selected, anchor: selection.anchor, opened };
}

// A plain press and release on a row, then its click.
const plain = (id: string): Step[] => [{ press: id }, { release: true }, { click: id }];

describe("folder selection", () => {
  it("shows children of expanded folders only", () => {
    expect(order).toEqual(["A", "A1", "A2", "B", "C"]);
  });

  it.each<{ case: string; steps: Step[]; selected: string[]; anchor: string | null; opened: string[] }>([
    {
      case: "a plain click selects, anchors and opens",
      steps: plain("B"),
      selected: ["B"],
      anchor: "B",
      opened: ["B"],
    },
    {
      case: "a second plain click moves everything",
      steps: [...plain("B"), ...plain("A1")],
      selected: ["A1"],
      anchor: "A1",
      opened: ["B", "A1"],
    },
    {
      case: "Shift without an anchor is a plain click",
      steps: [{ click: "A2", shift: true }],
      selected: ["A2"],
      anchor: "A2",
      opened: ["A2"],
    },
    {
      case: "Shift range downwards",
      steps: [...plain("A1"), { click: "B", shift: true }],
      selected: ["A1", "A2", "B"],
      anchor: "A1",
      opened: ["A1"],
    },
    {
      case: "Shift range upwards, in display order",
      steps: [...plain("C"), { click: "A1", shift: true }],
      selected: ["A1", "A2", "B", "C"],
      anchor: "C",
      opened: ["C"],
    },
    {
      case: "a Shift range skips children of collapsed folders",
      steps: [...plain("A2"), { click: "C", shift: true }],
      selected: ["A2", "B", "C"],
      anchor: "A2",
      opened: ["A2"],
    },
    {
      case: "Shift on a hidden folder changes nothing",
      steps: [...plain("A"), { click: "C1", shift: true }],
      selected: ["A"],
      anchor: "A",
      opened: ["A"],
    },
    {
      case: "Shift ranges start from the anchor each time",
      steps: [...plain("A1"), { click: "C", shift: true }, { click: "A2", shift: true }],
      selected: ["A1", "A2"],
      anchor: "A1",
      opened: ["A1"],
    },
    {
      case: "Ctrl adds without opening or anchoring",
      steps: [...plain("A"), { click: "B", ctrl: true }],
      selected: ["A", "B"],
      anchor: "A",
      opened: ["A"],
    },
    {
      case: "Meta adds like Ctrl",
      steps: [...plain("A"), { click: "C", meta: true }],
      selected: ["A", "C"],
      anchor: "A",
      opened: ["A"],
    },
    {
      case: "Ctrl on a selected folder removes it",
      steps: [...plain("A"), { click: "B", ctrl: true }, { click: "A", ctrl: true }],
      selected: ["B"],
      anchor: "A",
      opened: ["A"],
    },
    {
      case: "Ctrl without any selection starts one in selection order",
      steps: [
        { click: "C", ctrl: true },
        { click: "A", ctrl: true },
      ],
      selected: ["C", "A"],
      anchor: null,
      opened: [],
    },
    {
      case: "clearing forgets the anchor",
      steps: [...plain("A"), { clear: true }, { click: "B", shift: true }],
      selected: ["B"],
      anchor: "B",
      opened: ["A", "B"],
    },
    {
      case: "a drag selects the rows passed and swallows the click that ends it",
      steps: [{ press: "A" }, { enter: "A1" }, { enter: "B" }, { release: true }, { click: "B" }],
      selected: ["A", "A1", "A2", "B"],
      anchor: null,
      opened: [],
    },
    {
      case: "a drag back up selects upwards",
      steps: [{ press: "B" }, { enter: "A2" }, { enter: "A1" }, { release: true }, { click: "A1" }],
      selected: ["A1", "A2", "B"],
      anchor: null,
      opened: [],
    },
    {
      case: "only the one click after a drag is swallowed",
      steps: [{ press: "A" }, { enter: "A1" }, { release: true }, { click: "A1" }, ...plain("C")],
      selected: ["C"],
      anchor: "C",
      opened: ["C"],
    },
    {
      case: "a new press forgets a swallow left by an earlier drag",
      steps: [{ press: "A" }, { enter: "A1" }, { release: true }, ...plain("B")],
      selected: ["B"],
      anchor: "B",
      opened: ["B"],
    },
    {
      case: "rows entered after the release do not extend",
      steps: [...plain("A"), { enter: "C" }],
      selected: ["A"],
      anchor: "A",
      opened: ["A"],
    },
  ])("$case", ({ steps, selected, anchor, opened }) => {
    expect(run(steps)).toEqual({ selected, anchor, opened });
  });
});
