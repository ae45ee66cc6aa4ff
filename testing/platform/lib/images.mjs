// Generated pictures for the library: video thumbnails, scrub sprite sheets
// and project covers as SVG. Every text that comes from a name goes through
// escapeXml; the documents hold no script and no external reference.
import { escapeXml } from './exchange.mjs';

const SPRITE_GEOMETRY = { thumbnailWidth: 160, thumbnailHeight: 90, gridColumns: 10 };
const MAX_FRAMES = 50;

// A hue from 0 to 359 that stays the same for the same text.
function hueOf(text) {
  let h = 0;
  for (const c of String(text)) h = (Math.imul(h, 31) + c.codePointAt(0)) >>> 0;
  return h % 360;
}

function clock(seconds) {
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function shorten(text, max) {
  const chars = [...String(text)];
  return chars.length > max ? `${chars.slice(0, max - 1).join('')}…` : chars.join('');
}

function svg(width, height, body) {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
    `${body}</svg>`
  );
}

// The frames a sprite sheet holds for a video of `duration` seconds: at most
// 50, at least 2 s apart, so a sheet stays a few kilobytes.
export function spriteData(duration) {
  const intervalSeconds = Math.max(2, Math.ceil(duration / MAX_FRAMES));
  const spriteCount = Math.max(1, Math.min(MAX_FRAMES, Math.ceil(duration / intervalSeconds)));
  return { spriteCount, intervalSeconds, ...SPRITE_GEOMETRY };
}

export function thumbnailSvg({ id, filename }) {
  const hue = hueOf(id);
  return svg(
    320,
    180,
    `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">` +
      `<stop offset="0" stop-color="hsl(${hue},70%,45%)"/><stop offset="1" stop-color="hsl(${(hue + 60) % 360},70%,25%)"/>` +
      `</linearGradient></defs><rect width="320" height="180" fill="url(#g)"/>` +
      `<circle cx="160" cy="80" r="28" fill="rgba(255,255,255,0.25)"/><path d="M150 64 L176 80 L150 96 Z" fill="#fff"/>` +
      `<text x="160" y="150" font-family="sans-serif" font-size="14" fill="#fff" text-anchor="middle">` +
      `${escapeXml(shorten(filename, 36))}</text>`,
  );
}

// One frame per cell, row by row, each in its own colour and numbered with
// its time, so moving across a card visibly changes the picture.
export function spriteSvg({ id, duration }) {
  const { spriteCount, intervalSeconds, thumbnailWidth: w, thumbnailHeight: h, gridColumns: c } = spriteData(duration);
  const hue = hueOf(id);
  let body = '';
  for (let k = 0; k < spriteCount; k += 1) {
    const x = (k % c) * w;
    const y = Math.floor(k / c) * h;
    const frameHue = (hue + k * 7) % 360;
    body +=
      `<rect x="${x}" y="${y}" width="${w}" height="${h}" fill="hsl(${frameHue},65%,40%)"/>` +
      `<rect x="${x}" y="${y + h - 6}" width="${Math.round(((k + 1) / spriteCount) * w)}" height="6" fill="#fff" fill-opacity="0.7"/>` +
      `<text x="${x + w / 2}" y="${y + 48}" font-family="sans-serif" font-size="28" font-weight="bold" fill="#fff" ` +
      `text-anchor="middle">${k + 1}</text>` +
      `<text x="${x + w / 2}" y="${y + 72}" font-family="monospace" font-size="13" fill="#fff" text-anchor="middle">` +
      `${clock(k * intervalSeconds)}</text>`;
  }
  return svg(c * w, Math.ceil(spriteCount / c) * h, body);
}

// No name on it: the card writes the name over the picture.
export function coverSvg({ id }) {
  const hue = hueOf(id);
  let stripes = '';
  for (let i = 0; i < 6; i += 1) {
    stripes += `<rect x="${i * 70 - 20}" y="0" width="36" height="300" fill="hsl(${(hue + i * 25) % 360},60%,55%)" fill-opacity="0.35" transform="skewX(-20)"/>`;
  }
  return svg(400, 300, `<rect width="400" height="300" fill="hsl(${hue},45%,30%)"/>${stripes}`);
}
