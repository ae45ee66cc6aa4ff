// Sizes arrive as numbers or decimal texts; anything that does not read as a
// finite number is no size at all.
export function readBytes(value: number | string | null | undefined): number | undefined {
  const bytes = typeof value === "string" ? (value.trim() === "" ? NaN : Number(value)) : value;
  return typeof bytes === "number" && Number.isFinite(bytes) ? bytes : undefined;
}
