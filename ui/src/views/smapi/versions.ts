function versionNumbers(version: string): number[] {
  const text = version.startsWith("v") ? version.slice(1) : version;
  return text.split(".").map((piece) => {
    const digits = /^\d+/.exec(piece);
    return digits ? Number.parseInt(digits[0], 10) : 0;
  });
}

/**
 * Below 0, 0 or above 0 as `a` is older than, equal to or newer than `b`. One leading "v" is
 * dropped; each dot-separated piece counts by its leading digits (0 without any), and a missing
 * piece counts as 0, so 1.2 equals 1.2.0 and 4.0.0-beta equals 4.0.0.
 */
export function compareVersions(a: string, b: string): number {
  const left = versionNumbers(a);
  const right = versionNumbers(b);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const difference = (left[i] ?? 0) - (right[i] ?? 0);
    if (difference !== 0) return difference;
  }
  return 0;
}
