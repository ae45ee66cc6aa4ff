import { useMemo } from "react";
import { projectUploads, type TransferQueue } from "../../transfers/queue";
import type { UploadItem } from "../../transfers/types";
import { UploadCard } from "../../ui/UploadCard";
import { UploadListRow } from "../../ui/UploadListRow";
import { useStoreValue } from "../use-store";

interface ItemsProps {
  queue: TransferQueue;
  projectId: string | null;
  layout: "grid" | "list";
  aspectRatio: string;
  showCardInfo: boolean;
}

// Subscribes on its own, so that upload progress redraws these cards and not
// the project view around them.
export function ProjectUploadItems({ queue, projectId, layout, aspectRatio, showCardInfo }: ItemsProps) {
  const uploads = useStoreValue(queue, (state) => state.uploads);
  const items = useMemo(() => projectUploads(uploads, projectId), [uploads, projectId]);
  const actions = useMemo(
    () => ({
      onPause: (item: UploadItem) => {
        queue.pauseUpload(item.id);
      },
      onResume: (item: UploadItem) => {
        queue.resumeUpload(item);
      },
      onRetry: (item: UploadItem) => {
        queue.retryUpload(item);
      },
      onRemove: (item: UploadItem) => {
        queue.removeUpload(item.id);
      },
    }),
    [queue],
  );
  return items.map((item) =>
    layout === "grid" ? (
      <UploadCard key={item.id} item={item} aspectRatio={aspectRatio} showCardInfo={showCardInfo} {...actions} />
    ) : (
      <UploadListRow key={item.id} item={item} {...actions} />
    ),
  );
}
