import { useCallback, useMemo, useRef, useState } from "react";

export interface SuggestedField {
  value: string;
  /** What the player typed; an emptied field takes suggestions again. */
  type(value: string): void;
  /** Replaces the value unless the player has typed one. */
  suggest(value: string): void;
  /** Empty, and taking suggestions again. */
  reset(): void;
}

/** A text field that the page fills in for the player until the player types into it. */
export function useSuggestedField(): SuggestedField {
  const [value, setValue] = useState("");
  // Read when a suggestion arrives late (after a file has been read), so it is a ref.
  const typed = useRef(false);

  const type = useCallback((next: string) => {
    typed.current = next !== "";
    setValue(next);
  }, []);
  const suggest = useCallback((next: string) => {
    if (!typed.current) setValue(next);
  }, []);
  const reset = useCallback(() => {
    typed.current = false;
    setValue("");
  }, []);

  return useMemo(() => ({ value, type, suggest, reset }), [value, type, suggest, reset]);
}
