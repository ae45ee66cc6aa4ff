import { describe, expect, it } from "vitest";
import { chooseChunkConcurrency, chooseChunkSize } from "../../src/transfers/uploads/chunk-plan";
import { getContentType, mimeTypes } from "../../src/transfers/uploads/content-types";

const MiB = 1048576;

describe("chooseChunkSize", () => {
  it.each([
    [0, 10 * MiB],
    [1, 10 * MiB],
    [104857600, 10 * MiB],
    [104857601, 15 * MiB],
    [524288000, 15 * MiB],
    [524288001, 25 * MiB],
    [2147483648, 25 * MiB],
    [2147483649, 100 * MiB],
    [1048576000000, 100 * MiB],
    [1048576000001, 101 * MiB],
    [1500000000000, 144 * MiB],
    [5242880000000, 500 * MiB],
    [5242880000001, 500 * MiB],
  ])("size %i → %i", (size, chunk) => {
    expect(chooseChunkSize(size)).toBe(chunk);
  });

  it.each([
    [1048576000000, 10000],
    [1048576000001, 9901],
    [1500000000000, 9935],
    [5242880000001, 10001],
  ])("size %i has %i chunks", (size, chunks) => {
    expect(Math.ceil(size / chooseChunkSize(size))).toBe(chunks);
  });
});

describe("chooseChunkConcurrency", () => {
  it.each([
    [104857600, false, 5],
    [104857601, false, 4],
    [209715200, false, 4],
    [209715201, false, 3],
    [10 * MiB, true, 4],
    [500 * MiB, true, 4],
  ])("chunk %i, B2 %s → %i", (chunk, isB2, expected) => {
    expect(chooseChunkConcurrency(chunk, isB2)).toBe(expected);
  });
});

describe("getContentType", () => {
  it("knows 81 extensions", () => {
    expect(Object.keys(mimeTypes)).toHaveLength(81);
  });

  it.each([
    ["Clip.MOV", "video/quicktime"],
    ["backup.tar.gz", "application/gzip"],
    [".mkv", "video/x-matroska"],
    ["mp4", "video/mp4"],
    ["notes.", "application/octet-stream"],
    ["README", "application/octet-stream"],
    ["footage.r3d", "application/octet-stream"],
    ["photo.JPEG", "image/jpeg"],
    ["sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"],
    ["archive.7z", "application/x-7z-compressed"],
    ["hack.constructor", "application/octet-stream"],
    ["hack.__proto__", "application/octet-stream"],
  ])("%s → %s", (name, type) => {
    expect(getContentType(name)).toBe(type);
  });
});
