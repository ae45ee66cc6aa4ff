import { MoreHorizontal } from "lucide-react";
import { useState } from "react";
import { cn } from "../lib/cn";
import { Dropdown, type DropdownItem } from "./Dropdown";

// A card's "More options" button and its menu: the button shows while the
// card (a `group`) is hovered, and stays while its menu is open.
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
      className={cn(className, !open && "invisible group-hover:visible")}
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
