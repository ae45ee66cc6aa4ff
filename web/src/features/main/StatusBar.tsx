import { Download, Loader2, Upload } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

export const appVersion = "1.0.3";

export interface StatusBarProps {
  connected: boolean;
  selectionSummary: ReactNode;
  downloadNotice: string | null;
  downloadsActive: number;
  uploadsActive: number;
}

export function StatusBar(props: StatusBarProps) {
  return (
    <footer
      className="flex h-6 shrink-0 select-none items-center justify-between border-t bg-muted/30 px-3 text-[10px] text-muted-foreground"
      data-testid="status-bar"
    >
      <div className="flex items-center gap-2">
        <span className={cn("h-1.5 w-1.5 rounded-full", props.connected ? "bg-green-500" : "bg-red-500")} />
        {props.connected ? "Connected" : "Disconnected"}
        {props.selectionSummary !== null && (
          <>
            <span className="mx-1 h-3 w-px bg-border" />
            {props.selectionSummary}
          </>
        )}
      </div>
      <div className="flex items-center gap-2">
        {props.downloadNotice !== null && (
          <span className="flex max-w-[300px] items-center gap-1 text-orange-500">
            <Loader2 size={10} className="shrink-0 animate-spin" />
            <span className="truncate">{props.downloadNotice}</span>
          </span>
        )}
        <span className="mx-1 h-3 w-px bg-border" />
        <span className="flex items-center gap-2 font-mono">
          {props.downloadsActive > 0 && (
            <span className="flex items-center gap-0.5 text-orange-500">
              <Download size={10} />
              {props.downloadsActive}
            </span>
          )}
          {props.uploadsActive > 0 && (
            <span className="flex items-center gap-0.5 text-blue-500">
              <Upload size={10} />
              {props.uploadsActive}
            </span>
          )}
          v{appVersion}
        </span>
      </div>
    </footer>
  );
}
