const byteUnits = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(bytes: number): string {
  if (bytes === 0) return "0 B";
  let index = 0;
  while (index < byteUnits.length - 1 && bytes >= 1024 ** (index + 1)) index++;
  const value = Math.round((bytes / 1024 ** index) * 10) / 10;
  return `${value} ${byteUnits[index]}`;
}
