import { m } from "framer-motion";
import { Download, Upload, XCircle } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../lib/cn";
import { DialogBackdrop } from "../../ui/Dialog";
import { dialogCardMotion } from "../../ui/dialog-motion";
import { downloadCounts, uploadCounts } from "../../transfers/queue";
import { useStore } from "../use-store";
import type { TransfersTab } from "../view-state";
import { DownloadsTab } from "./DownloadsTab";
import type { TransfersExtras, TransfersQueue, TransfersSnapshot } from "./transfers-queue";
import { UploadsTab } from "./UploadsTab";
import { useRowActions } from "./use-row-actions";

export interface TransfersDialogProps extends TransfersExtras {
  open: boolean;
  tab: TransfersTab;
  onTabChange: (tab: TransfersTab) => void;
  onClose: () => void;
  queue: TransfersQueue;
}

function TabButton({
  label,
  icon,
  shown,
  active,
  onClick,
}: {
  label: string;
  icon: ReactNode;
  shown: boolean;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={shown}
      onClick={onClick}
      className={cn(
        "flex h-full items-center gap-1.5 border-b-2 px-1 text-[12px] font-medium",
        shown ? "border-orange-500 text-foreground" : "border-transparent text-muted-foreground hover:text-foreground",
      )}
    >
      {icon}
      {label}
      {/* The dot keeps its room while it is off, so the tabs never shift. */}
      <span
        aria-hidden
        className={cn("h-1.5 w-1.5 rounded-full bg-orange-500", active ? "animate-pulse" : "invisible")}
        data-testid={active ? `${label.toLowerCase()}-active` : undefined}
      />
    </button>
  );
}

function Footer({
  snapshot,
  tab,
  onUploadAllPending,
}: {
  snapshot: TransfersSnapshot;
  tab: TransfersTab;
  onUploadAllPending: () => unknown;
}) {
  const counts = tab === "uploads" ? uploadCounts(snapshot.uploads) : downloadCounts(snapshot.downloads);
  const pending = tab === "uploads" && snapshot.uploads.some((item) => item.status === "pending");
  return (
    <div className="flex h-12 shrink-0 items-center justify-between border-t px-4 text-[11px] text-muted-foreground">
      <span data-testid="transfers-footer">{`${counts.completed} completed / ${counts.total} total`}</span>
      {pending && (
        <button
          type="button"
          onClick={() => {
            onUploadAllPending();
          }}
          className="flex items-center gap-1.5 rounded-md bg-orange-500 px-3 py-1.5 text-[11px] font-medium text-white hover:bg-orange-600"
        >
          <Upload size={12} />
          Upload all pending
        </button>
      )}
    </div>
  );
}

// Subscribes to the queue only while the dialog is open. In a window too
// short for its full height the panel takes the room below the header and
// its list scrolls.
function TransfersPanel({
  tab,
  onTabChange,
  onClose,
  queue,
  verifyDownload,
  handleVerifyAll,
  openPath,
}: Omit<TransfersDialogProps, "open">) {
  const snapshot = useStore(queue);
  const actions = useRowActions(queue, verifyDownload, openPath);
  return (
    <m.div
      className="shadow-strong flex h-[600px] max-h-full w-full max-w-2xl flex-col overflow-hidden rounded-xl border bg-card text-card-foreground"
      {...dialogCardMotion}
    >
      <div className="flex h-14 shrink-0 items-center gap-5 border-b bg-muted/30 px-4" role="tablist">
        <TabButton
          label="Uploads"
          icon={<Upload size={13} />}
          shown={tab === "uploads"}
          active={uploadCounts(snapshot.uploads).active > 0}
          onClick={() => {
            onTabChange("uploads");
          }}
        />
        <TabButton
          label="Downloads"
          icon={<Download size={13} />}
          shown={tab === "downloads"}
          active={downloadCounts(snapshot.downloads).active > 0}
          onClick={() => {
            onTabChange("downloads");
          }}
        />
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="ml-auto text-muted-foreground hover:text-foreground"
        >
          <XCircle size={18} />
        </button>
      </div>
      {tab === "uploads" ? (
        <UploadsTab snapshot={snapshot} actions={actions} />
      ) : (
        <DownloadsTab snapshot={snapshot} actions={actions} handleVerifyAll={handleVerifyAll} />
      )}
      <Footer snapshot={snapshot} tab={tab} onUploadAllPending={queue.handleUploadAllPending} />
    </m.div>
  );
}

// Every upload and download, one tab per direction. The tab and the
// selections belong to the caller and the queue, so both outlive a close.
export function TransfersDialog({ open, ...panel }: TransfersDialogProps) {
  return (
    <DialogBackdrop open={open} onClose={panel.onClose} label="Transfers" testId="transfers-dialog">
      <TransfersPanel {...panel} />
    </DialogBackdrop>
  );
}
