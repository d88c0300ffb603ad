const KB = 1024;
const MB = 1024 * 1024;

/**
 * A file size for people: bytes below 1 KB, then KB, then MB with one decimal and no larger unit.
 * Dividing by a power of two is exact, so toFixed's "larger of two equally near" rule rounds
 * ties up as intended.
 */
export function formatSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}
