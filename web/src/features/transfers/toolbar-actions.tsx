import { Pause, Play, Trash2 } from "lucide-react";
import type { ReactNode } from "react";

// A button the toolbar may offer, and whether it offers it now.
export interface ToolbarAction {
  label: string;
  icon: ReactNode;
  onClick: () => unknown;
  offered: boolean;
  className?: string;
}

// The buttons for what is selected, alike on both tabs.
export function selectionActions({
  canPause,
  canResume,
  onPause,
  onResume,
  onClear,
}: {
  canPause: boolean;
  canResume: boolean;
  onPause: () => unknown;
  onResume: () => unknown;
  onClear: () => unknown;
}): ToolbarAction[] {
  return [
    { icon: <Pause size={12} />, label: "Pause", onClick: onPause, offered: canPause },
    { icon: <Play size={12} />, label: "Resume", onClick: onResume, offered: canResume },
    { icon: <Trash2 size={12} />, label: "Clear", onClick: onClear, offered: true, className: "text-destructive" },
  ];
}
