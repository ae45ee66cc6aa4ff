import { HardDrive } from "lucide-react";
import { cn } from "../lib/cn";

export function HostRequiredScreen() {
  return (
    <div className={cn("flex h-full w-full items-center justify-center bg-background text-foreground")}>
      <div className="flex max-w-md flex-col items-center gap-4 px-6 text-center">
        <div className="flex h-16 w-16 items-center justify-center rounded-2xl bg-muted">
          <HardDrive size={28} className="text-muted-foreground" />
        </div>
        <h1 className="text-[20px] font-semibold">Native Environment Required</h1>
        <p className="text-sm text-muted-foreground">
          This page must be started by the Pellux desktop application to reach the file-system features.
        </p>
      </div>
    </div>
  );
}
