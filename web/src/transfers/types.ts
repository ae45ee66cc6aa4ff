// The page's records of one transfer. Services update them only through
// patches; a key present with the value undefined removes the field.

// "unconfirmed": a completion was sent but its outcome was never seen, and the
// upload is gone; the platform may hold the video. Ended, like "failed".
export type UploadStatus = "pending" | "uploading" | "paused" | "failed" | "processing" | "completed" | "unconfirmed";

export interface UploadItem {
  id: string;
  fileName: string;
  filePath: string;
  fileSize: number;
  projectId: string;
  folderId: string | null;
  relativePath?: string;
  totalChunks: number;
  chunksCompleted: number;
  progress: number;
  status: UploadStatus;
  uploadId?: string;
  completedChunks?: number[];
  uploadedBytes?: number;
  speed?: number;
  eta?: number;
  lastUpdated?: number;
  error?: string;
  retryCount?: number;
  retryAt?: number;
  autoResume?: boolean;
  // The file's modification time as the host reported it at the upload's
  // first run: null for a time before 1970. An item saved without
  // `fileMtimeRecorded` holds a time only when it is above 0.
  fileMtimeMs?: number | null;
  fileMtimeRecorded?: boolean;
  // The multipart upload whose completion was sent: the platform may hold its
  // video whatever the answer was, so it is never replaced by itself.
  completionSentFor?: string;
}

export type DownloadStatus = "pending" | "downloading" | "paused" | "failed" | "completed";

export interface DownloadItem {
  videoId: string;
  filename: string;
  relativePath: string;
  rootName: string;
  folderId: string | null;
  localPath?: string;
  sizeBytes: string;
  overwrite?: boolean;
  downloadUrl?: string;
  progress: number;
  downloadedBytes?: number;
  status: DownloadStatus;
  expectedSizeBytes?: number;
  speed?: number;
  eta?: number;
  lastUpdated?: number;
  error?: string;
  retryCount?: number;
  autoRestartCount?: number;
  retryAt?: number;
  autoResume?: boolean;
}

export interface DownloadJob extends DownloadItem {
  id: string;
  fileName: string;
}

export type UploadPatch = Partial<UploadItem>;
export type DownloadPatch = Partial<DownloadItem>;
