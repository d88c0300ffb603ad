import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Profile } from "../../state/types";

export const NO_PROFILE_LABEL = "— Select profile —";

interface ProfileMenuProps {
  profiles: Profile[];
  /** The chosen profile's id; the empty text means none. */
  targetId: string;
  onChoose: (profileId: string) => void;
}

/**
 * The target profile menu: a drop-down of the view's own, drawn in the theme (a native select
 * cannot be). A press anywhere outside the button and its list folds it. By keyboard: the arrow
 * keys, Enter or Space open it on the current entry; the arrows, Home and End move; Enter or Space
 * choose; Escape folds it without a choice; the focus then goes back to the button.
 */
export function ProfileMenu({ profiles, targetId, onChoose }: ProfileMenuProps) {
  const [open, setOpen] = useState(false);
  /** The entry that has the keyboard focus while the list is unfolded. */
  const [active, setActive] = useState(0);
  const menu = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const options = useRef<Array<HTMLButtonElement | null>>([]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const targetName = profiles.find((p) => p.id === targetId)?.name ?? NO_PROFILE_LABEL;
  const choices = [{ id: "", name: NO_PROFILE_LABEL }, ...profiles];
  const currentIndex = Math.max(
    0,
    choices.findIndex((choice) => choice.id === targetId),
  );

  // The focused entry follows `active` while the list is unfolded.
  useEffect(() => {
    if (open) options.current[active]?.focus();
  }, [open, active]);

  function unfold(at: number) {
    setActive(at);
    setOpen(true);
  }

  function fold() {
    setOpen(false);
    button.current?.focus();
  }

  function choose(id: string) {
    onChoose(id);
    fold();
  }

  function onButtonKey(event: KeyboardEvent<HTMLButtonElement>) {
    if (open) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      unfold(currentIndex);
    }
  }

  function onListKey(event: KeyboardEvent<HTMLDivElement>) {
    const last = choices.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: Math.min(last, active + 1),
      ArrowUp: Math.max(0, active - 1),
      Home: 0,
      End: last,
    };
    if (event.key in moves) {
      event.preventDefault();
      setActive(moves[event.key]!);
    } else if (event.key === "Escape") {
      event.preventDefault();
      fold();
    } else if (event.key === "Tab") {
      setOpen(false);
    }
  }

  return (
    <div className="mod-target-menu" ref={menu}>
      <button
        ref={button}
        type="button"
        className={open ? "mod-target-button mod-target-button-open" : "mod-target-button"}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={`Install into profile: ${targetName}`}
        onClick={() => (open ? setOpen(false) : unfold(currentIndex))}
        onKeyDown={onButtonKey}
      >
        <span className="mod-target-name">{targetName}</span>
        <span className="mod-target-arrow" aria-hidden="true">
          {open ? "▲" : "▼"}
        </span>
      </button>
      {open && (
        <div className="mod-target-list" role="listbox" aria-label="Profiles" onKeyDown={onListKey}>
          {choices.map((choice, index) => (
            <button
              key={choice.id}
              ref={(element) => {
                options.current[index] = element;
              }}
              type="button"
              role="option"
              tabIndex={index === active ? 0 : -1}
              aria-selected={choice.id === targetId}
              className={choice.id === targetId ? "mod-target-option mod-target-option-current" : "mod-target-option"}
              onClick={() => choose(choice.id)}
            >
              {choice.name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
