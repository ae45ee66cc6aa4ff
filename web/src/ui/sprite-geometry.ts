import type { SpriteData } from "../api/records";

// A sprite sheet: frames of w × h laid out c to a row, one frame every
// i seconds of the video.
export interface SpriteGeometry {
  intervalSeconds: number;
  frameWidth: number;
  frameHeight: number;
  columns: number;
  count: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface SpriteFrame {
  index: number;
  row: number;
  column: number;
}

// Where the preview sits in the card frame and how the sheet is drawn in it.
export interface SpritePreview {
  left: number;
  top: number;
  width: number;
  height: number;
  sheetWidth: number;
  sheetHeight: number;
  offsetX: number;
  offsetY: number;
}

export const defaultSprite = { intervalSeconds: 2, frameWidth: 160, frameHeight: 90, columns: 10 } as const;

// The size used while the frame cannot be measured.
export const unmeasuredFrame: Size = { width: 320, height: 180 };

// The platform may send zero, negative or missing values; any of them would
// divide by zero or index outside the sheet, so they take the defaults.
const positive = (value: number | undefined, fallback: number): number =>
  value !== undefined && Number.isFinite(value) && value > 0 ? value : fallback;

const wholePositive = (value: number | undefined, fallback: number): number => {
  const whole = Math.floor(positive(value, fallback));
  return whole >= 1 ? whole : fallback;
};

// Null when the video has no usable sheet: no frames, or no length to map
// the pointer onto.
export function spriteGeometry(
  data: SpriteData | null | undefined,
  duration: number | undefined,
): SpriteGeometry | null {
  const count = Math.floor(data?.spriteCount ?? 0);
  if (!(count > 0) || duration === undefined || !Number.isFinite(duration) || duration <= 0) return null;
  return {
    intervalSeconds: positive(data?.intervalSeconds, defaultSprite.intervalSeconds),
    frameWidth: positive(data?.thumbnailWidth, defaultSprite.frameWidth),
    frameHeight: positive(data?.thumbnailHeight, defaultSprite.frameHeight),
    columns: wholePositive(data?.gridColumns, defaultSprite.columns),
    count,
  };
}

const clamp = (value: number, low: number, high: number): number => Math.min(high, Math.max(low, value));

// The pointer's place across the frame, 0 at the left edge and 1 at the right.
export function pointerFraction(pointerX: number, frameLeft: number, frameWidth: number): number {
  if (!(frameWidth > 0)) return 0;
  return clamp((pointerX - frameLeft) / frameWidth, 0, 1);
}

export function spriteFrameAt(geometry: SpriteGeometry, fraction: number, duration: number): SpriteFrame {
  const seconds = fraction * duration;
  const index = clamp(Math.floor(seconds / geometry.intervalSeconds), 0, geometry.count - 1);
  return { index, row: Math.floor(index / geometry.columns), column: index % geometry.columns };
}

const measured = (frame: Size | null): Size =>
  frame !== null && frame.width > 0 && frame.height > 0 ? frame : unmeasuredFrame;

export function spritePreview(
  geometry: SpriteGeometry,
  frame: SpriteFrame,
  frameSize: Size | null,
  fill: boolean,
): SpritePreview {
  const { width, height } = measured(frameSize);
  const { frameWidth: w, frameHeight: h, columns, count } = geometry;
  const scale = (fill ? Math.max : Math.min)(width / w, height / h);
  const boxWidth = w * scale;
  const boxHeight = h * scale;
  return {
    left: (width - boxWidth) / 2,
    top: (height - boxHeight) / 2,
    width: boxWidth,
    height: boxHeight,
    sheetWidth: columns * boxWidth,
    sheetHeight: Math.ceil(count / columns) * boxHeight,
    offsetX: -frame.column * boxWidth,
    offsetY: -frame.row * boxHeight,
  };
}
