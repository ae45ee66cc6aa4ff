import { useRef, useState, type ReactNode } from "react";
import { cn } from "../lib/cn";

// A menu that shows while its area is hovered, and that the keyboard opens
// too: Enter or Space on the button opens it and Tab walks its entries; Escape,
// a choice or the focus leaving it closes it again. A mouse press on the button
// does nothing of its own, so the pointer works as hover alone.
export function HoverMenu({
  button,
  buttonClassName,
  panelClassName,
  children,
  testId,
}: {
  button: ReactNode;
  buttonClassName: string;
  panelClassName: string;
  children: ReactNode;
  testId?: string;
}) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const closeToButton = () => {
    setOpen(false);
    trigger.current?.focus();
  };
  return (
    <div
      className="group relative"
      data-testid={testId}
      onKeyDown={(event) => {
        if (event.key === "Escape" && open) {
          event.stopPropagation();
          closeToButton();
        }
      }}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) setOpen(false);
      }}
    >
      <button
        ref={trigger}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        className={buttonClassName}
        onKeyDown={(event) => {
          if (event.key !== "Enter" && event.key !== " ") return;
          event.preventDefault();
          setOpen(!open);
        }}
      >
        {button}
      </button>
      <div
        className={cn("invisible group-hover:visible", open && "visible", panelClassName)}
        onClick={() => {
          if (open) closeToButton();
        }}
      >
        {children}
      </div>
    </div>
  );
}
