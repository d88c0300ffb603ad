import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

export const CONSOLE_DEFAULT_HEIGHT = 200;
export const CONSOLE_MIN_HEIGHT = 80;
/** The panel may take at most this share of the window's inner height, as it was when the drag began. */
export const CONSOLE_MAX_SHARE = 0.7;

/** The height a drag gives: taller as the pointer moves up, within the floor and the ceiling. */
export function draggedHeight(startHeight: number, startY: number, y: number, maxHeight: number): number {
  return Math.min(maxHeight, Math.max(CONSOLE_MIN_HEIGHT, startHeight + (startY - y)));
}

/**
 * A height brought back within the same limits after the window changed size: at most 70 % of
 * the window, at least 80 pixels unless that 70 % is less. The status bar stays on screen.
 */
export function heightForWindow(height: number, windowHeight: number): number {
  return Math.min(CONSOLE_MAX_SHARE * windowHeight, Math.max(CONSOLE_MIN_HEIGHT, height));
}

/** The console's height and the handle's mouse-down handler that starts a drag. */
export function useConsoleResize() {
  const [height, setHeight] = useState(CONSOLE_DEFAULT_HEIGHT);
  const endDrag = useRef<(() => void) | null>(null);

  useEffect(() => () => endDrag.current?.(), []);

  // A panel dragged tall in a big window would push the status bar off a smaller one.
  useEffect(() => {
    const onResize = () => setHeight((current) => heightForWindow(current, window.innerHeight));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  const onHandleMouseDown = useCallback((event: ReactMouseEvent) => {
    event.preventDefault(); // no text selection while dragging
    endDrag.current?.();
    const startY = event.clientY;
    const startHeight = height;
    const maxHeight = CONSOLE_MAX_SHARE * window.innerHeight;

    const onMove = (move: MouseEvent) => setHeight(draggedHeight(startHeight, startY, move.clientY, maxHeight));
    const onUp = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      endDrag.current = null;
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    endDrag.current = onUp;
  }, [height]);

  return { height, onHandleMouseDown };
}
