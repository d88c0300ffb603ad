import { useCallback, useState } from "react";

/** The console panel's lines; kept only while the window is open, without a limit. */
export interface ConsoleLog {
  lines: string[];
  /** Appends one message, stamped with the local time of day. */
  addLog(message: string): void;
  clearLog(): void;
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** "[hh:mm:ss] message", 24-hour local time. */
export function stampLine(message: string, at: Date = new Date()): string {
  const time = `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}:${twoDigits(at.getSeconds())}`;
  return `[${time}] ${message}`;
}

export function useConsoleLog(): ConsoleLog {
  const [lines, setLines] = useState<string[]>([]);
  const addLog = useCallback((message: string) => {
    const line = stampLine(message);
    setLines((current) => [...current, line]);
  }, []);
  const clearLog = useCallback(() => setLines([]), []);
  return { lines, addLog, clearLog };
}
