import { describe, expect, it } from "vitest";
import {
  pointerFraction,
  spriteFrameAt,
  spriteGeometry,
  spritePreview,
  type SpriteGeometry,
} from "../../src/ui/sprite-geometry";

const sheet: SpriteGeometry = { intervalSeconds: 2, frameWidth: 160, frameHeight: 90, columns: 10, count: 50 };

describe("sprite frame under the pointer", () => {
  it.each([
    { p: 0, index: 0, row: 0, column: 0 },
    { p: 0.5, index: 25, row: 2, column: 5 },
    // t = 100 s gives frame 50, held at the last one.
    { p: 1, index: 49, row: 4, column: 9 },
  ])("100 s, 50 frames every 2 s, 10 a row, at p = $p: frame $index", ({ p, index, row, column }) => {
    expect(spriteFrameAt(sheet, p, 100)).toEqual({ index, row, column });
  });

  it.each([
    { x: 50, left: 100, width: 200, p: 0 },
    { x: 400, left: 100, width: 200, p: 1 },
    { x: 150, left: 100, width: 200, p: 0.25 },
    { x: 150, left: 100, width: 0, p: 0 },
  ])("pointer at x = $x over a frame from $left, $width wide: p = $p", ({ x, left, width, p }) => {
    expect(pointerFraction(x, left, width)).toBe(p);
  });
});

describe("preview box", () => {
  it.each([
    { fill: false, frame: { width: 320, height: 320 }, box: { left: 0, top: 70, width: 320, height: 180 } },
    { fill: true, frame: { width: 320, height: 320 }, box: { left: -124.44, top: 0, width: 568.89, height: 320 } },
    // Not measurable: 320 × 180 is assumed.
    { fill: true, frame: { width: 0, height: 0 }, box: { left: 0, top: 0, width: 320, height: 180 } },
  ])("fill $fill in $frame.width × $frame.height", ({ fill, frame, box }) => {
    const preview = spritePreview(sheet, { index: 0, row: 0, column: 0 }, frame, fill);
    for (const [key, value] of Object.entries(box)) expect(preview[key as keyof typeof box]).toBeCloseTo(value, 1);
  });

  it("draws the whole sheet at the scale and shifts it to the frame", () => {
    const preview = spritePreview(sheet, { index: 25, row: 2, column: 5 }, { width: 320, height: 320 }, false);
    expect(preview).toMatchObject({ sheetWidth: 3200, sheetHeight: 900, offsetX: -1600, offsetY: -360 });
  });
});

describe("sprite data from the platform", () => {
  const defaults = { intervalSeconds: 2, frameWidth: 160, frameHeight: 90, columns: 10 };
  it.each([
    {
      case: "all given",
      data: { spriteCount: 8, intervalSeconds: 5, thumbnailWidth: 120, thumbnailHeight: 68, gridColumns: 4 },
      want: { intervalSeconds: 5, frameWidth: 120, frameHeight: 68, columns: 4, count: 8 },
    },
    { case: "none but the count", data: { spriteCount: 8 }, want: { ...defaults, count: 8 } },
    {
      case: "zeros",
      data: { spriteCount: 8, intervalSeconds: 0, thumbnailWidth: 0, thumbnailHeight: 0, gridColumns: 0 },
      want: { ...defaults, count: 8 },
    },
    {
      case: "negatives",
      data: { spriteCount: 8, intervalSeconds: -2, thumbnailWidth: -160, thumbnailHeight: -1, gridColumns: -3 },
      want: { ...defaults, count: 8 },
    },
    { case: "a fraction of a column", data: { spriteCount: 8, gridColumns: 0.5 }, want: { ...defaults, count: 8 } },
  ])("$case", ({ data, want }) => {
    expect(spriteGeometry(data, 60)).toEqual(want);
  });

  it.each([
    { case: "no frames", data: { spriteCount: 0 }, duration: 60 },
    { case: "a negative count", data: { spriteCount: -4 }, duration: 60 },
    { case: "no data", data: null, duration: 60 },
    { case: "no length", data: { spriteCount: 8 }, duration: undefined },
    { case: "a zero length", data: { spriteCount: 8 }, duration: 0 },
  ])("no sheet with $case", ({ data, duration }) => {
    expect(spriteGeometry(data, duration)).toBeNull();
  });

  it("a frame from fallen-back data is a real frame of the sheet", () => {
    const geometry = spriteGeometry({ spriteCount: 30, intervalSeconds: 0, gridColumns: 0 }, 60);
    expect(geometry && spriteFrameAt(geometry, 0.5, 60)).toEqual({ index: 15, row: 1, column: 5 });
  });
});
