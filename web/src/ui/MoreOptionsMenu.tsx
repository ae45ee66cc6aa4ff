import { MoreHorizontal } from "lucide-react";
import { useState } from "react";
import { cn } from "../lib/cn";
import { Dropdown, type DropdownItem } from "./Dropdown";

// A card's "More options" button and its menu: the button shows while the
// card (a `group`) is hovered or holds the focus, and stays while its menu is
// open. Hidden, it is only transparent, so that Tab still reaches it.
export function MoreOptionsMenu({
  className,
  iconSize,
  items,
}: {
  className: string;
  iconSize: number;
  items: DropdownItem[];
}) {
  const [open, setOpen] = useState(false);
  return (
    <Dropdown
      className={cn(className, !open && "opacity-0 group-focus-within:opacity-100 group-hover:opacity-100")}
      isOpen={open}
      onToggle={setOpen}
      trigger={
        <button
          type="button"
          aria-label="More options"
          className="flex h-6 w-6 items-center justify-center rounded-md bg-black/50 text-white"
        >
          <MoreHorizontal size={iconSize} />
        </button>
      }
      items={items}
    />
  );
}
