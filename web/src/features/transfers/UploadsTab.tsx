import { Upload } from "lucide-react";
import { canPauseSelectedUploads, canResumeSelectedUploads } from "../../transfers/queue";
import type { UploadItem } from "../../transfers/types";
import { EmptyState } from "../../ui/EmptyState";
import { flipSelection, selectionOf } from "./selection";
import { UploadItemRow, type RowActions } from "./TransferItemRows";
import { TransferList } from "./TransferList";
import type { TransfersSnapshot } from "./transfers-queue";
import { selectionActions } from "./toolbar-actions";
import { SelectAllBox, TransfersToolbar } from "./TransfersToolbar";

const keyOf = (item: UploadItem) => item.id;

function UploadsToolbar({ snapshot, actions }: { snapshot: TransfersSnapshot; actions: RowActions }) {
  const { uploads, selectedUploadIds: keys } = snapshot;
  const { queue } = actions;
  const selection = selectionOf(uploads, keyOf, keys);
  const box = (
    <SelectAllBox
      checked={selection.all}
      indeterminate={false}
      onChange={() => {
        flipSelection(uploads, keyOf, keys, queue.toggleUploadSelection);
      }}
    />
  );
  return (
    <TransfersToolbar
      box={box}
      caption={selection.count > 0 ? `${selection.count} Selected` : `${uploads.length} uploads`}
      sets={[
        selectionActions({
          canPause: canPauseSelectedUploads(uploads, keys),
          canResume: canResumeSelectedUploads(uploads, keys),
          onPause: queue.handlePauseSelectedUploads,
          onResume: queue.handleResumeSelectedUploads,
          onClear: queue.handleRemoveSelectedUploads,
        }),
      ]}
      shown={selection.count > 0 ? 0 : null}
    />
  );
}

export function UploadsTab({ snapshot, actions }: { snapshot: TransfersSnapshot; actions: RowActions }) {
  const { uploads, selectedUploadIds } = snapshot;
  return (
    <>
      <UploadsToolbar snapshot={snapshot} actions={actions} />
      <TransferList
        items={uploads}
        keyOf={keyOf}
        empty={<EmptyState icon={<Upload size={22} />} title="No uploads" sub="Upload files from project view" />}
        renderRow={(item) => <UploadItemRow item={item} selected={selectedUploadIds.has(item.id)} actions={actions} />}
      />
    </>
  );
}
