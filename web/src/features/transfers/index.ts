export { TransfersDialog, type TransfersDialogProps } from "./TransfersDialog";
export type {
  DownloadQueueActions,
  TransfersExtras,
  TransfersQueue,
  TransfersSnapshot,
  UploadQueueActions,
} from "./transfers-queue";
