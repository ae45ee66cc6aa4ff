const MiB = 1024 * 1024;
const GiB = 1024 * MiB;

export const maxParts = 10000;
export const minChunkSize = 5 * MiB;
export const maxChunkSize = 500 * MiB;
export const chunkUrlBatchSize = 100;

function tierFor(fileSize: number): number {
  if (fileSize > 2 * GiB) return 100 * MiB;
  if (fileSize > 500 * MiB) return 25 * MiB;
  if (fileSize > 100 * MiB) return 15 * MiB;
  return 10 * MiB;
}

export function chooseChunkSize(fileSize: number): number {
  const partFloor = Math.ceil(fileSize / maxParts);
  const tier = tierFor(fileSize);
  const size = tier < partFloor ? Math.ceil(partFloor / MiB) * MiB : tier;
  return Math.min(maxChunkSize, Math.max(minChunkSize, size));
}

export function chooseChunkConcurrency(chunkSize: number, isB2: boolean): number {
  if (isB2) return 4;
  if (chunkSize > 200 * MiB) return 3;
  if (chunkSize > 100 * MiB) return 4;
  return 5;
}

export function totalChunksFor(fileSize: number, chunkSize: number): number {
  return Math.ceil(fileSize / chunkSize);
}

// Only the last chunk can be shorter than the chunk size.
export function chunkLength(index: number, chunkSize: number, fileSize: number): number {
  return Math.min(chunkSize, fileSize - index * chunkSize);
}
