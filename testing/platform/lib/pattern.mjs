// Deterministic test bytes: any range of a seeded object can be produced on
// its own, so tests compare downloads without keeping a copy. Each 32-bit
// word is a mix of its index and the seed (a hash finaliser), little endian.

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
  const out = Buffer.allocUnsafe(length);
  const salt = Math.imul(seed >>> 0, 0x9e3779b1) >>> 0;
  let word = Math.floor(offset / 4);
  let lane = offset % 4;
  let value = mix((word ^ salt) >>> 0);
  for (let i = 0; i < length; i += 1) {
    out[i] = (value >>> (lane * 8)) & 0xff;
    lane += 1;
    if (lane === 4) {
      lane = 0;
      word += 1;
      value = mix((word ^ salt) >>> 0);
    }
  }
  return out;
}
