import { endianness } from 'node:os';

// Deterministic test bytes: any range of a seeded object can be produced on
// its own, so tests compare downloads without keeping a copy. Each 32-bit
// word is a mix of its index and the seed (a hash finaliser), little endian.

const LITTLE_ENDIAN = endianness() === 'LE';

function mix(x) {
  let h = x >>> 0;
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b) >>> 0;
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35) >>> 0;
  h ^= h >>> 16;
  return h >>> 0;
}

export function patternBytes(seed, offset, length) {
  const salt = Math.imul(seed >>> 0, 0x9e3779b1) >>> 0;
  const firstWord = Math.floor(offset / 4);
  const words = new Uint32Array(Math.ceil((offset + length) / 4) - firstWord);
  for (let i = 0; i < words.length; i += 1) words[i] = mix(((firstWord + i) ^ salt) >>> 0);
  if (!LITTLE_ENDIAN) {
    const view = new DataView(words.buffer);
    for (let i = 0; i < words.length; i += 1) view.setUint32(i * 4, words[i], true);
  }
  return Buffer.from(words.buffer, offset % 4, length);
}
