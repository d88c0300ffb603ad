import { useCallback, useEffect, useRef, useState } from "react";

export const DUCK_MESSAGES = [
  "QUACK! 🦆 A wild duck appears!",
  "🦆 QUACK QUACK! Did someone say mods?",
  "🦆 Quack... the duck blesses your modded farm.",
  "QUACK! 🦆 Achievement unlocked: Duck Whisperer",
  "🦆 *waddles through your mod list* QUACK!",
] as const;

/** The window-level event whose detail is the duck's message; the root logs it. */
export const DUCK_EVENT = "sdv:duck";

const CLICKS_FOR_DUCK = 3;
const CLICK_RESET_MS = 800;
const DUCK_SHOWN_MS = 3000;

export function pickDuckMessage(): string {
  const index = Math.floor(Math.random() * DUCK_MESSAGES.length);
  return DUCK_MESSAGES[Math.min(index, DUCK_MESSAGES.length - 1)]!;
}

/**
 * Three clicks on the version label, each within 800 ms of the one before, bring out the duck
 * for 3 seconds. Every duck starts its own hiding timer; none is cancelled by a later duck.
 */
export function useDuck(onDuck: () => void): { duckShown: boolean; onVersionClick: () => void } {
  const [duckShown, setDuckShown] = useState(false);
  const clicks = useRef(0);
  const resetTimer = useRef<number | undefined>(undefined);
  const hideTimers = useRef(new Set<number>());

  useEffect(() => {
    const pendingHides = hideTimers.current;
    return () => {
      window.clearTimeout(resetTimer.current);
      pendingHides.forEach((timer) => window.clearTimeout(timer));
    };
  }, []);

  const onVersionClick = useCallback(() => {
    clicks.current += 1;
    window.clearTimeout(resetTimer.current);
    resetTimer.current = undefined;

    if (clicks.current < CLICKS_FOR_DUCK) {
      resetTimer.current = window.setTimeout(() => {
        clicks.current = 0;
        resetTimer.current = undefined;
      }, CLICK_RESET_MS);
      return;
    }

    clicks.current = 0;
    const message = pickDuckMessage();
    setDuckShown(true);
    onDuck();
    window.dispatchEvent(new CustomEvent<string>(DUCK_EVENT, { detail: message }));
    const hide = window.setTimeout(() => {
      hideTimers.current.delete(hide);
      setDuckShown(false);
    }, DUCK_SHOWN_MS);
    hideTimers.current.add(hide);
  }, [onDuck]);

  return { duckShown, onVersionClick };
}
