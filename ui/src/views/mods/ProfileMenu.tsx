import { useEffect, useRef, useState } from "react";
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
 * cannot be). A press anywhere outside the button and its list folds it.
 */
export function ProfileMenu({ profiles, targetId, onChoose }: ProfileMenuProps) {
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);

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

  return (
    <div className="mod-target-menu" ref={menu}>
      <button
        type="button"
        className={open ? "mod-target-button mod-target-button-open" : "mod-target-button"}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={`Install into profile: ${targetName}`}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="mod-target-name">{targetName}</span>
        <span className="mod-target-arrow" aria-hidden="true">
          {open ? "▲" : "▼"}
        </span>
      </button>
      {open && (
        <div className="mod-target-list" role="listbox" aria-label="Profiles">
          {choices.map((choice) => (
            <button
              key={choice.id}
              type="button"
              role="option"
              aria-selected={choice.id === targetId}
              className={choice.id === targetId ? "mod-target-option mod-target-option-current" : "mod-target-option"}
              onClick={() => {
                onChoose(choice.id);
                setOpen(false);
              }}
            >
              {choice.name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
