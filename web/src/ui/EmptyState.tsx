import type { ReactNode } from "react";

export function EmptyState({ icon, title, sub }: { icon: ReactNode; title: string; sub: string }) {
  return (
    <div className="flex h-64 flex-col items-center justify-center gap-2 text-center" data-testid="empty-state">
      <div className="flex h-14 w-14 items-center justify-center rounded-xl border bg-muted text-muted-foreground">
        {icon}
      </div>
      <div className="text-[14px] font-medium">{title}</div>
      <div className="text-[12px] text-muted-foreground">{sub}</div>
    </div>
  );
}
