import { CheckCircle2, Download, Pause, Play, ShieldCheck, Trash2 } from "lucide-react";
import { canPauseSelectedDownloads, canResumeSelectedDownloads } from "../../transfers/queue";
import type { DownloadItem } from "../../transfers/types";
import { EmptyState } from "../../ui/EmptyState";
import { flipSelection, selectionOf } from "./selection";
import { DownloadItemRow, type RowActions } from "./TransferItemRows";
import { TransferList } from "./TransferList";
import type { TransfersExtras, TransfersSnapshot } from "./transfers-queue";
import { selectionActions, type ToolbarAction } from "./toolbar-actions";
import { SelectAllBox, TransfersToolbar } from "./TransfersToolbar";

const keyOf = (item: DownloadItem) => item.videoId;

interface DownloadsTabProps {
  snapshot: TransfersSnapshot;
  actions: RowActions;
  handleVerifyAll: TransfersExtras["handleVerifyAll"];
}

function listActions({ snapshot, actions: { queue }, handleVerifyAll }: DownloadsTabProps): ToolbarAction[] {
  const { downloads } = snapshot;
  const some = (test: (item: DownloadItem) => boolean) => downloads.some(test);
  const completed = some((item) => item.status === "completed");
  return [
    {
      icon: <Pause size={12} />,
      label: "Pause All",
      onClick: queue.handlePauseAllDownloads,
      offered: some((item) => item.status === "downloading"),
    },
    {
      icon: <Play size={12} />,
      label: "Resume All",
      onClick: queue.handleResumeAllDownloads,
      offered: some((item) => item.status === "paused" || item.status === "failed"),
    },
    { icon: <ShieldCheck size={12} />, label: "Verify All", onClick: handleVerifyAll, offered: completed },
    {
      icon: <CheckCircle2 size={12} />,
      label: "Clear Completed",
      onClick: queue.handleClearCompletedDownloads,
      offered: completed,
      className: "text-muted-foreground",
    },
    {
      icon: <Trash2 size={12} />,
      label: "Clear All",
      onClick: queue.handleClearAllDownloads,
      offered: downloads.length > 0,
      className: "text-destructive",
    },
  ];
}

function DownloadsToolbar(props: DownloadsTabProps) {
  const { downloads, selectedDownloadIds: keys } = props.snapshot;
  const { queue } = props.actions;
  const selection = selectionOf(downloads, keyOf, keys);
  const box = (
    <SelectAllBox
      checked={selection.all}
      indeterminate={selection.count > 0 && !selection.all}
      onChange={() => {
        flipSelection(downloads, keyOf, keys, queue.toggleDownloadSelection);
      }}
    />
  );
  return (
    <TransfersToolbar
      box={box}
      caption={selection.count > 0 ? `${selection.count} Selected` : `${downloads.length} downloads`}
      sets={[
        listActions(props),
        selectionActions({
          canPause: canPauseSelectedDownloads(downloads, keys),
          canResume: canResumeSelectedDownloads(downloads, keys),
          onPause: queue.handlePauseSelectedDownloads,
          onResume: queue.handleResumeSelectedDownloads,
          onClear: queue.handleRemoveSelectedDownloads,
        }),
      ]}
      shown={selection.count > 0 ? 1 : 0}
    />
  );
}

export function DownloadsTab(props: DownloadsTabProps) {
  const { downloads, selectedDownloadIds } = props.snapshot;
  return (
    <>
      <DownloadsToolbar {...props} />
      <TransferList
        items={downloads}
        keyOf={keyOf}
        empty={<EmptyState icon={<Download size={22} />} title="No downloads" sub="Download files or projects" />}
        renderRow={(item) => (
          <DownloadItemRow item={item} selected={selectedDownloadIds.has(item.videoId)} actions={props.actions} />
        )}
      />
    </>
  );
}
