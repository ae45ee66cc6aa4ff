import { useMemo } from "react";
import type { Settings } from "../../settings/settings-store";
import { projectUploads, type TransferQueue } from "../../transfers/queue";
import type { UploadSlot } from "../project";
import { useStoreValue } from "../use-store";
import { ProjectUploadItems } from "./ProjectUploadItems";

// The open project's unfinished uploads, ahead of its videos.
export function useProjectUploads(queue: TransferQueue, projectId: string | null, settings: Settings): UploadSlot {
  const count = useStoreValue(queue, (state) => projectUploads(state.uploads, projectId).length);
  const { aspectRatio, showCardInfo } = settings;
  return useMemo(
    () => ({
      count,
      render: (layout) => <ProjectUploadItems {...{ queue, projectId, layout, aspectRatio, showCardInfo }} />,
    }),
    [count, queue, projectId, aspectRatio, showCardInfo],
  );
}
