import assert from 'node:assert/strict';
import { test } from 'node:test';
import { patternBytes } from '../lib/pattern.mjs';

test('any range of the pattern equals the same slice of the whole', () => {
  const whole = patternBytes(5, 0, 3 * 1024 * 1024 + 3);
  const ranges = [
    [0, 7],
    [1, 9],
    [3, 1],
    [5, 100],
    [1048575, 2],
    [1048577, 33],
    [whole.length - 3, 3],
    [7, 0],
  ];
  for (const [offset, length] of ranges) {
    assert.ok(patternBytes(5, offset, length).equals(whole.subarray(offset, offset + length)), `${offset}+${length}`);
  }
  assert.ok(!patternBytes(6, 0, 64).equals(whole.subarray(0, 64)), 'another seed gives other bytes');
  // Chunks of a 1 MiB-aligned layout must not repeat each other.
  assert.ok(!whole.subarray(0, 64).equals(whole.subarray(1048576, 1048576 + 64)));
});
