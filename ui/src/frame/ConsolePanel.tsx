import { useLayoutEffect, useRef, type MouseEvent } from "react";

interface ConsolePanelProps {
  lines: string[];
  height: number;
  onClear: () => void;
  onHandleMouseDown: (event: MouseEvent) => void;
}

export function ConsolePanel({ lines, height, onClear, onHandleMouseDown }: ConsolePanelProps) {
  const list = useRef<HTMLDivElement>(null);

  // Follow the newest line; the panel mounts when it is shown, so this also runs then.
  useLayoutEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lines]);

  return (
    <section className="frame-console" style={{ height }} aria-label="Console">
      <div className="sdv-console-handle" data-testid="console-handle" onMouseDown={onHandleMouseDown} />
      <div className="frame-console-bar">
        <span className="frame-console-title">CONSOLE</span>
        <button type="button" className="sdv-btn-secondary frame-console-clear" onClick={() => onClear()}>
          CLEAR
        </button>
      </div>
      <div className="frame-console-lines" ref={list} data-testid="console-lines">
        {lines.length === 0 ? (
          <div className="frame-console-empty">No output yet.</div>
        ) : (
          lines.map((line, i) => <div key={i}>{line}</div>)
        )}
      </div>
    </section>
  );
}
