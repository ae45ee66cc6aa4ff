import { AnimatePresence, m, useIsPresent } from "framer-motion";
import { XCircle } from "lucide-react";
import { useRef, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { cn } from "../lib/cn";
import { dialogCardMotion } from "./dialog-motion";
import { useFocusTrap } from "./use-focus-trap";

export interface DialogProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  children: ReactNode;
  footer: ReactNode;
  testId?: string;
}

interface BackdropProps {
  onClose: () => void;
  label?: string;
  testId?: string;
  children: ReactNode;
}

// A dimmed, blurred layer over the page that closes its dialog when pressed
// outside the card, with the enter and exit fades of every dialog.
export function DialogBackdrop({ open, ...props }: BackdropProps & { open: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const keepTabInside = useFocusTrap(open, box);
  return (
    <AnimatePresence>
      {open && <BackdropLayer key="backdrop" box={box} onKeyDown={keepTabInside} {...props} />}
    </AnimatePresence>
  );
}

// The layer says whether it is still shown or already leaving: where the
// engine draws no backdrop filter (no GPU), the page's style sheet softens
// the screen behind a shown layer itself, and lets it clear as the layer
// starts to fade out. The header (52 px) is drawn above the layer, so the
// card is centred in the room below it, a margin kept on every side, and
// may be no taller than that room.
function BackdropLayer({
  box,
  onKeyDown,
  onClose,
  label,
  testId,
  children,
}: BackdropProps & { box: RefObject<HTMLDivElement>; onKeyDown: (event: KeyboardEvent<HTMLElement>) => void }) {
  const present = useIsPresent();
  return (
    <m.div
      ref={box}
      tabIndex={-1}
      onKeyDown={onKeyDown}
      className="fixed inset-0 z-[100] flex items-center justify-center bg-black/60 px-4 pb-4 pt-[68px] outline-none backdrop-blur-[4px]"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      data-testid={testId}
      data-backdrop={present ? "shown" : "leaving"}
      role="dialog"
      aria-modal="true"
      aria-label={label}
    >
      {children}
    </m.div>
  );
}

// A centred card over the backdrop; the backdrop, the title's X and the
// footer's Cancel all close without acting. In a short window the title and
// the buttons stay in sight and the body scrolls between them; a long name
// breaks rather than run past the card.
export function Dialog({ open, title, onClose, children, footer, testId }: DialogProps) {
  return (
    <DialogBackdrop open={open} onClose={onClose} testId={testId}>
      <m.div
        className="shadow-strong flex max-h-full w-full max-w-md flex-col rounded-xl border bg-card p-6 text-card-foreground"
        {...dialogCardMotion}
      >
        <div className="mb-4 flex shrink-0 items-center justify-between gap-3">
          <h2 className="min-w-0 text-[15px] font-semibold [overflow-wrap:anywhere]">{title}</h2>
          <button
            type="button"
            aria-label="Close"
            className="text-muted-foreground hover:text-foreground"
            onClick={onClose}
          >
            <XCircle size={18} />
          </button>
        </div>
        <div className="min-h-0 overflow-y-auto text-[13px] [overflow-wrap:anywhere]">{children}</div>
        <div className="mt-6 flex shrink-0 justify-end gap-2">{footer}</div>
      </m.div>
    </DialogBackdrop>
  );
}

export function CancelButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      className="rounded-md border px-3 py-1.5 text-[12px] text-muted-foreground hover:text-foreground"
      onClick={onClick}
    >
      Cancel
    </button>
  );
}

export function ConfirmButton({
  onClick,
  disabled = false,
  destructive = false,
  children,
}: {
  onClick: () => void;
  disabled?: boolean;
  destructive?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      className={cn(
        "flex items-center gap-1.5 rounded-md px-3 py-1.5 text-[12px] font-medium text-white disabled:cursor-not-allowed disabled:opacity-50",
        destructive ? "bg-destructive hover:bg-destructive/90" : "bg-orange-500 hover:bg-orange-600",
      )}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
