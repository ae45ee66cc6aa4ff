import { afterEach, describe, expect, it, vi } from "vitest";
import { formatBytes, formatDuration, formatEta, formatLocalDate, formatRelativeTime } from "../../src/lib/format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [5, "5 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1280, "1.3 KB"],
    [1536, "1.5 KB"],
    [1792, "1.8 KB"],
    [1_048_524, "1023.9 KB"],
    [1_048_525, "1024 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1 MB"],
    [10_737_418_240, "10 GB"],
    [1024 ** 4, "1 TB"],
    // The units end at TB.
    [1024 ** 5, "1024 TB"],
    [3 * 1024 ** 5, "3072 TB"],
    // Below one byte the count stays in bytes, rounded like any other.
    [0.5, "0.5 B"],
    [0.04, "0 B"],
    [-0, "0 B"],
    [-1536, "-1.5 KB"],
    [-1, "-1 B"],
    [Number.NaN, "--"],
    [Number.POSITIVE_INFINITY, "--"],
    [Number.NEGATIVE_INFINITY, "--"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatEta", () => {
  it.each([
    [0, "--"],
    [undefined, "--"],
    [Number.NaN, "--"],
    [Number.POSITIVE_INFINITY, "--"],
    [-5, "--"],
    [0.4, "0s"],
    [0.5, "1s"],
    [45, "45s"],
    [59.4, "59s"],
    // A remainder that rounds to 60 carries into the next unit.
    [59.6, "1m 0s"],
    [60, "1m 0s"],
    [119.6, "2m 0s"],
    [125, "2m 5s"],
    [3599.4, "59m 59s"],
    [3599.6, "1h 0m"],
    [3600, "1h 0m"],
    [3725, "1h 2m"],
    [90_061, "25h 1m"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(formatEta(seconds)).toBe(text);
  });
});

describe("formatRelativeTime", () => {
  const now = Date.parse("2026-06-01T12:00:00.000Z");
  const second = 1000;
  const minute = 60 * second;
  const hour = 60 * minute;
  const day = 24 * hour;

  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    [0, "just now"],
    [59 * second, "just now"],
    [60 * second, "1m ago"],
    [59 * minute + 59 * second, "59m ago"],
    [hour, "1h ago"],
    [23 * hour + 59 * minute, "23h ago"],
    [day, "1d ago"],
    [7 * day - 1, "6d ago"],
    [7 * day, "1w ago"],
    [34 * day, "4w ago"],
    [35 * day, "1mo ago"],
    [359 * day, "11mo ago"],
    // Twelve months but not yet a year.
    [360 * day, "12mo ago"],
    [364 * day + 23 * hour, "12mo ago"],
    [365 * day, "1y ago"],
    [730 * day, "2y ago"],
    [-5 * minute, "just now"],
  ])("%s ms ago reads %s", (age, text) => {
    expect(formatRelativeTime(now - age, now)).toBe(text);
    expect(formatRelativeTime(new Date(now - age).toISOString(), now)).toBe(text);
  });

  it.each([["not a date"], [""], [Number.NaN]])("%s, which is no date, reads as the empty text", (time) => {
    expect(formatRelativeTime(time, now)).toBe("");
  });

  it("measures against the clock when no time is given", () => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
    expect(formatRelativeTime("2026-06-01T09:30:00Z")).toBe("2h ago");
  });
});

describe("formatDuration", () => {
  it.each([
    [undefined, ""],
    [0, ""],
    [-3, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
    [0.5, "0:00"],
    [5, "0:05"],
    [59.9, "0:59"],
    [65.9, "1:05"],
    [600, "10:00"],
    [3725, "62:05"],
  ])("%s seconds read %j", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("formatLocalDate", () => {
  it.each([
    ["2026-03-04T10:00:00.000Z", new Date("2026-03-04T10:00:00.000Z").toLocaleDateString()],
    [undefined, "N/A"],
    ["", "N/A"],
    ["not a date", "N/A"],
    ["2026-13-45", "N/A"],
  ])("%s reads %s", (time, expected) => {
    expect(formatLocalDate(time)).toBe(expected);
  });
});
