import { describe, expect, it } from "vitest";
import { computeUploadProgress, countConfirmedBytes } from "../../src/transfers/uploads/upload-progress";

const MiB = 1048576;

describe("countConfirmedBytes", () => {
  it.each([
    [[0, 0, 1.5, -1, 9], 10, 95, 15],
    [[], 10, 95, 0],
    [[0, 1, 2], 10, 25, 25],
    [[3, 12], 10, 25, 0],
    [["1", null, 2], 10, 25, 5],
  ])("%j with chunk %i of %i → %i", (indexes, chunk, size, expected) => {
    expect(countConfirmedBytes(indexes as unknown[], chunk, size)).toBe(expected);
  });

  it("covers a last chunk one byte longer than half", () => {
    expect(countConfirmedBytes([2], 10 * MiB, 25 * MiB + 1)).toBe(5242881);
  });
});

describe("computeUploadProgress", () => {
  const base = {
    confirmedBytes: 50 * MiB,
    sessionBytes: 50 * MiB,
    fileSize: 100 * MiB,
    sessionStartedAt: 0,
    now: 10000,
  };

  it("uses the run's average rate when there is no previous speed", () => {
    expect(computeUploadProgress(base)).toEqual({ uploadedBytes: 52428800, progress: 50, speed: 5242880, eta: 10 });
  });

  it("smooths against the previous speed", () => {
    const result = computeUploadProgress({ ...base, previousSpeed: 4000000 });
    expect(result.speed).toBeCloseTo(4435008, 3);
    expect(result.eta).toBeCloseTo(11.82, 2);
  });

  it.each([
    [
      { ...base, confirmedBytes: 200 * MiB },
      { uploadedBytes: 100 * MiB, progress: 100, eta: 0 },
    ],
    [
      { ...base, confirmedBytes: -5 },
      { uploadedBytes: 0, progress: 0 },
    ],
    [
      { ...base, fileSize: 0, confirmedBytes: 0 },
      { uploadedBytes: 0, progress: 0, eta: 0 },
    ],
    [
      { ...base, sessionBytes: 0 },
      { speed: 0, eta: 0 },
    ],
  ])("bounds %j", (input, expected) => {
    expect(computeUploadProgress(input)).toMatchObject(expected);
  });
});
