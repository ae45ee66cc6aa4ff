import { AnimatePresence, m } from "framer-motion";
import { useEffect, useRef, type ReactNode } from "react";
import { cn } from "../lib/cn";

export interface DropdownItem {
  label: string;
  icon: ReactNode;
  onSelect: () => void;
  destructive?: boolean;
}

// The owner holds the open flag; a press anywhere outside closes the menu,
// and so does Escape, which gives the focus back to the trigger as a choice does.
export function Dropdown({
  trigger,
  items,
  isOpen,
  onToggle,
  className,
}: {
  trigger: ReactNode;
  items: DropdownItem[];
  isOpen: boolean;
  onToggle: (open: boolean) => void;
  className?: string;
}) {
  const container = useRef<HTMLDivElement>(null);
  const triggerBox = useRef<HTMLDivElement>(null);
  const closeToTrigger = () => {
    onToggle(false);
    triggerBox.current?.querySelector<HTMLElement>("button, [tabindex]")?.focus();
  };
  useEffect(() => {
    if (!isOpen) return;
    const closeOutside = (event: MouseEvent) => {
      if (!container.current?.contains(event.target as Node)) onToggle(false);
    };
    document.addEventListener("mousedown", closeOutside);
    return () => {
      document.removeEventListener("mousedown", closeOutside);
    };
  }, [isOpen, onToggle]);
  return (
    <div
      ref={container}
      className={cn("relative", className)}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || !isOpen) return;
        event.stopPropagation();
        closeToTrigger();
      }}
    >
      <div
        ref={triggerBox}
        onClick={(event) => {
          event.stopPropagation();
          onToggle(!isOpen);
        }}
      >
        {trigger}
      </div>
      <AnimatePresence>
        {isOpen && (
          <m.div
            role="menu"
            className="shadow-strong absolute right-0 top-full z-50 mt-1 min-w-[160px] rounded-md border bg-popover p-1 text-popover-foreground"
            initial={{ opacity: 0, scale: 0.95, y: -4 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            exit={{ opacity: 0, scale: 0.95, y: -4 }}
            transition={{ duration: 0.1 }}
          >
            {items.map((item) => (
              <button
                type="button"
                role="menuitem"
                key={item.label}
                className={cn(
                  "flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-[12px] hover:bg-muted",
                  item.destructive && "text-destructive",
                )}
                onClick={(event) => {
                  event.stopPropagation();
                  closeToTrigger();
                  item.onSelect();
                }}
              >
                {item.icon}
                {item.label}
              </button>
            ))}
          </m.div>
        )}
      </AnimatePresence>
    </div>
  );
}
