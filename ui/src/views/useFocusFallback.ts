import { useCallback, useEffect, useRef, type RefObject } from "react";

/** Whether the keyboard focus has nowhere sensible to be: the page body, or a control gone, hidden or disabled. */
export function focusIsLost(container: HTMLElement | null): boolean {
  const active = document.activeElement as (HTMLElement & { disabled?: boolean }) | null;
  if (!active || active === document.body || !active.isConnected || active.closest("[hidden]")) return true;
  return !!container?.contains(active) && active.disabled === true;
}

/**
 * Keeps the keyboard's place when an action removes or disables the control that started it.
 * Call `claim()` from the action's handler; once `settled` is true again after a change of `trigger`,
 * a focus that was inside `container` and got lost moves to what `pick` names (a heading, a status).
 */
export function useFocusFallback(
  container: RefObject<HTMLElement | null>,
  settled: boolean,
  trigger: unknown,
  pick: () => HTMLElement | null,
): () => void {
  const owned = useRef(false);
  const pickRef = useRef(pick);
  pickRef.current = pick;

  const claim = useCallback(() => {
    owned.current = !!container.current?.contains(document.activeElement);
  }, [container]);

  useEffect(() => {
    if (!settled || !owned.current) return;
    owned.current = false;
    if (focusIsLost(container.current)) pickRef.current()?.focus();
  }, [settled, trigger, container]);

  return claim;
}
