export function countConfirmedBytes(indexes: Iterable<unknown>, chunkSize: number, fileSize: number): number {
  const seen = new Set<number>();
  let total = 0;
  for (const entry of indexes) {
    if (typeof entry !== "number" || !Number.isInteger(entry) || entry < 0 || seen.has(entry)) continue;
    seen.add(entry);
    const offset = entry * chunkSize;
    if (offset < fileSize) total += Math.min(chunkSize, fileSize - offset);
  }
  return Math.min(total, fileSize);
}

export interface UploadProgressInput {
  confirmedBytes: number;
  sessionBytes: number;
  fileSize: number;
  sessionStartedAt: number;
  now?: number;
  previousSpeed?: number;
}

export interface UploadProgress {
  uploadedBytes: number;
  progress: number;
  speed: number;
  eta: number;
}

export function computeUploadProgress(input: UploadProgressInput): UploadProgress {
  const now = input.now ?? Date.now();
  const uploadedBytes = Math.min(input.fileSize, Math.max(0, input.confirmedBytes));
  const elapsedSeconds = Math.max(0.001, (now - input.sessionStartedAt) / 1000);
  const sample = Math.max(0, input.sessionBytes) / elapsedSeconds;
  const previous = input.previousSpeed ?? 0;
  const speed = previous > 0 ? previous * 0.65 + sample * 0.35 : sample;
  const progress = input.fileSize > 0 ? Math.min(100, (uploadedBytes / input.fileSize) * 100) : 0;
  const eta = speed > 0 ? Math.max(0, input.fileSize - uploadedBytes) / speed : 0;
  return { uploadedBytes, progress, speed, eta };
}
