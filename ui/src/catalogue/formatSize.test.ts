import { describe, expect, it } from "vitest";
import { formatSize } from "./formatSize";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1280, "1.3 KB"], // 1.25 exactly: a tie goes up
    [1536, "1.5 KB"],
    [1075, "1.0 KB"], // 1.0498…: just under a tie
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [1310720, "1.3 MB"], // 1.25 MB exactly
    [5 * 1024 * 1024 * 1024, "5120.0 MB"],
    [123456789, "117.7 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});
