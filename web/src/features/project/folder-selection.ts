// The folder selection of the sidebar: click, Ctrl/Meta-click, Shift ranges
// over the visible order, and drag ranges. Pure: each step takes the
// selection and answers the next one.
export interface FolderSelection {
  // In the order the folders were chosen.
  selected: readonly string[];
  // The last folder chosen by a plain click: where a Shift range starts.
  anchor: string | null;
  dragStart: string | null;
  dragging: boolean;
  // A drag that changed the selection ends in a click on its last row; that
  // click must not open the row.
  swallowClick: boolean;
}

export interface ClickKeys {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface ClickOutcome {
  selection: FolderSelection;
  // Set by a plain click: the folder to open.
  open?: string;
}

export const noFolderSelection: FolderSelection = {
  selected: [],
  anchor: null,
  dragStart: null,
  dragging: false,
  swallowClick: false,
};

// The folders from one to the other, both included, in display order; null
// when either is not visible.
export function folderRange(order: readonly string[], from: string, to: string): string[] | null {
  const start = order.indexOf(from);
  const end = order.indexOf(to);
  if (start < 0 || end < 0) return null;
  return order.slice(Math.min(start, end), Math.max(start, end) + 1);
}

export function clearFolders(selection: FolderSelection): FolderSelection {
  return selection.selected.length === 0 && selection.anchor === null
    ? selection
    : { ...selection, selected: [], anchor: null };
}

export function folderClick(
  selection: FolderSelection,
  id: string,
  keys: ClickKeys,
  order: readonly string[],
): ClickOutcome {
  if (selection.swallowClick) return { selection: { ...selection, swallowClick: false } };
  if (keys.shiftKey && selection.anchor !== null) {
    const range = folderRange(order, selection.anchor, id);
    return { selection: range ? { ...selection, selected: range } : selection };
  }
  if (keys.ctrlKey || keys.metaKey) {
    const selected = selection.selected.includes(id)
      ? selection.selected.filter((other) => other !== id)
      : [...selection.selected, id];
    return { selection: { ...selection, selected } };
  }
  return { selection: { ...selection, selected: [id], anchor: id }, open: id };
}

export function startFolderDrag(selection: FolderSelection, id: string): FolderSelection {
  return { ...selection, swallowClick: false, dragStart: id, dragging: true };
}

export function extendFolderDrag(selection: FolderSelection, id: string, order: readonly string[]): FolderSelection {
  if (!selection.dragging || selection.dragStart === null) return selection;
  const range = folderRange(order, selection.dragStart, id);
  return { ...selection, swallowClick: true, ...(range && { selected: range }) };
}

export function endFolderDrag(selection: FolderSelection): FolderSelection {
  return selection.dragging || selection.dragStart !== null
    ? { ...selection, dragging: false, dragStart: null }
    : selection;
}
