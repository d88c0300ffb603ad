import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { stampLine, useConsoleLog } from "./consoleLog";

describe("stampLine", () => {
  it.each([
    [new Date(2024, 0, 1, 9, 5, 3), "[09:05:03] Loading profiles…"],
    [new Date(2024, 0, 1, 0, 0, 0), "[00:00:00] Loading profiles…"],
    [new Date(2024, 0, 1, 23, 59, 59), "[23:59:59] Loading profiles…"],
    [new Date(2024, 0, 1, 13, 10, 40), "[13:10:40] Loading profiles…"],
  ])("stamps %s in local 24-hour time", (at, expected) => {
    expect(stampLine("Loading profiles…", at)).toBe(expected);
  });
});

describe("useConsoleLog", () => {
  it("appends stamped lines in order, keeps thousands, and clears", () => {
    const { result } = renderHook(() => useConsoleLog());
    act(() => {
      for (let i = 0; i < 3000; i++) result.current.addLog(`line ${i}`);
    });
    expect(result.current.lines).toHaveLength(3000);
    expect(result.current.lines[0]).toMatch(/^\[\d\d:\d\d:\d\d\] line 0$/);
    expect(result.current.lines[2999]).toMatch(/ line 2999$/);

    act(() => result.current.clearLog());
    expect(result.current.lines).toEqual([]);
  });

  it("keeps addLog the same function across renders", () => {
    const { result } = renderHook(() => useConsoleLog());
    const first = result.current.addLog;
    act(() => result.current.addLog("x"));
    expect(result.current.addLog).toBe(first);
  });
});
