import { memo } from "react";
import type { DownloadItem, UploadItem } from "../../transfers/types";
import { TransferRow } from "../../ui/TransferRow";
import { downloadLabel, downloadSub, isVerifying, uploadSub } from "./row-texts";
import type { TransfersExtras, TransfersQueue } from "./transfers-queue";

// One object for every row, the same for the panel's whole life: rows are
// memoised on their item and selection mark, so a progress patch redraws only
// the row whose item it replaced.
export interface RowActions {
  queue: TransfersQueue;
  verifyDownload: TransfersExtras["verifyDownload"];
  openPath: (path: string) => void;
}

interface RowProps<T> {
  item: T;
  selected: boolean;
  actions: RowActions;
}

const startable = (status: string) => status === "paused" || status === "pending";
// Sending an upload that may already be a video again is the user's choice.
const retryable = (status: string) => status === "failed" || status === "unconfirmed";

// What a row shows of either kind of item, as the item holds it.
const shownAsIs = (item: UploadItem | DownloadItem, selected: boolean) => ({
  progress: item.progress,
  status: item.status,
  error: item.error,
  speed: item.speed,
  eta: item.eta,
  isSelected: selected,
  showCheckbox: true,
});

function UploadItemRowView({ item, selected, actions: { queue } }: RowProps<UploadItem>) {
  return (
    <TransferRow
      label={item.fileName}
      sub={uploadSub(item)}
      {...shownAsIs(item, selected)}
      onPlay={startable(item.status) ? () => queue.resumeUpload(item) : undefined}
      onPause={item.status === "uploading" ? () => queue.pauseUpload(item.id) : undefined}
      onRetry={retryable(item.status) ? () => queue.retryUpload(item) : undefined}
      onRemove={() => queue.removeUpload(item.id)}
      onToggleSelect={() => queue.toggleUploadSelection(item.id)}
    />
  );
}

function DownloadItemRowView({ item, selected, actions }: RowProps<DownloadItem>) {
  const { queue, verifyDownload, openPath } = actions;
  const { localPath } = item;
  return (
    <TransferRow
      label={downloadLabel(item)}
      sub={downloadSub(item)}
      {...shownAsIs(item, selected)}
      onPlay={startable(item.status) ? () => queue.requeueDownload(item) : undefined}
      onPause={item.status === "downloading" && !isVerifying(item) ? () => queue.pauseDownload(item) : undefined}
      onRetry={item.status === "failed" ? () => queue.requeueDownload(item) : undefined}
      onVerify={item.status === "completed" ? () => verifyDownload(item) : undefined}
      onOpenFolder={
        localPath
          ? () => {
              openPath(localPath);
            }
          : undefined
      }
      onRemove={() => queue.removeDownload(item.videoId)}
      onToggleSelect={() => queue.toggleDownloadSelection(item.videoId)}
    />
  );
}

export const UploadItemRow = memo(UploadItemRowView);
export const DownloadItemRow = memo(DownloadItemRowView);
