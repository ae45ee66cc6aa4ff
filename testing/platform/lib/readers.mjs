// Sources of object bytes for ranged answers: {read(position, length) ->
// Buffer (empty at the end), close()}.
import { open } from 'node:fs/promises';
import { patternBytes } from './pattern.mjs';

export async function fileReader(path) {
  const handle = await open(path, 'r');
  return {
    async read(position, length) {
      const buffer = Buffer.allocUnsafe(length);
      const { bytesRead } = await handle.read(buffer, 0, length, position);
      return buffer.subarray(0, bytesRead);
    },
    close: () => handle.close(),
  };
}

export function patternReader(seed, size) {
  return {
    read: async (position, length) => patternBytes(seed, position, Math.max(0, Math.min(length, size - position))),
    close: async () => {},
  };
}
