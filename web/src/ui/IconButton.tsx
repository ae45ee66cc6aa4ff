import type { ReactNode } from "react";
import { cn } from "../lib/cn";

// The small square button of the transfer rows; its title is also its
// accessible name.
export function IconButton({
  title,
  onClick,
  className,
  children,
}: {
  title: string;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      className={cn("flex h-6 w-6 items-center justify-center rounded text-muted-foreground hover:bg-muted", className)}
    >
      {children}
    </button>
  );
}
