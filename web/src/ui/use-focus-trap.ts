import { useEffect, type KeyboardEvent, type RefObject } from "react";

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

function focusablesIn(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (element) => getComputedStyle(element).visibility !== "hidden",
  );
}

// While a dialog is open the focus stays inside it: it moves in when the
// dialog opens (unless a field inside already took it), Tab and Shift+Tab wrap
// around its controls, and when it closes the focus goes back to the control
// that opened it.
export function useFocusTrap(open: boolean, box: RefObject<HTMLElement | null>) {
  useEffect(() => {
    if (!open) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const dialog = box.current;
    if (dialog && !dialog.contains(document.activeElement)) dialog.focus();
    return () => {
      if (opener?.isConnected) opener.focus();
    };
  }, [open, box]);

  return (event: KeyboardEvent<HTMLElement>) => {
    const dialog = box.current;
    if (event.key !== "Tab" || !dialog) return;
    const controls = focusablesIn(dialog);
    const first = controls[0];
    const last = controls[controls.length - 1];
    const at = document.activeElement;
    if (!first || !last) {
      event.preventDefault();
    } else if (event.shiftKey && (at === first || at === dialog || !dialog.contains(at))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === last || !dialog.contains(at))) {
      event.preventDefault();
      first.focus();
    }
  };
}
