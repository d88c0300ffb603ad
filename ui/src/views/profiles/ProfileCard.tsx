import { useEffect, useRef, type ReactNode } from "react";
import type { Profile } from "../../state/types";

interface ProfileCardProps {
  profile: Profile;
  active: boolean;
  switching: boolean;
  busy: boolean;
  editing: boolean;
  editName: string;
  onEditNameChange: (name: string) => void;
  onStartEditing: () => void;
  onSaveRename: () => void;
  onCancelEditing: () => void;
  onDelete: () => void;
  onActivate: () => void;
  /** What the catalogue says about the profile's mods. */
  notes?: ReactNode;
}

export function modCountText(count: number): string {
  return `${count} mod${count === 1 ? "" : "s"}`;
}

export function ProfileCard(props: ProfileCardProps) {
  const { profile, active, switching, editing } = props;
  const classes = ["sdv-card", "profile-card"];
  if (active) classes.push("profile-card-active");
  if (switching) classes.push("profile-card-switching");

  return (
    <li className={classes.join(" ")} aria-label={profile.name} data-profile-id={profile.id}>
      {editing ? <RenameRow {...props} /> : <ProfileRow {...props} />}
    </li>
  );
}

function RenameRow({ editName, busy, onEditNameChange, onSaveRename, onCancelEditing }: ProfileCardProps) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  return (
    <>
      <input
        ref={field}
        className="sdv-input profile-card-grow"
        type="text"
        aria-label="New profile name"
        value={editName}
        onChange={(e) => onEditNameChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !busy) onSaveRename();
          else if (e.key === "Escape") onCancelEditing();
        }}
      />
      <button type="button" className="sdv-btn" disabled={busy} onClick={onSaveRename}>
        Save
      </button>
      <button type="button" className="sdv-btn-secondary" onClick={onCancelEditing}>
        Cancel
      </button>
    </>
  );
}

function ProfileRow({ profile, active, switching, busy, onStartEditing, onDelete, onActivate, notes }: ProfileCardProps) {
  return (
    <>
      <div className="profile-card-grow">
        <div className="profile-card-name-line">
          <span className="profile-card-name">{profile.name}</span>
          {active && <span className="profile-card-active-mark">● Active</span>}
          {switching && <span className="sdv-pulse-gold profile-card-switching-mark">⟳ Switching…</span>}
        </div>
        <div className="profile-card-count">{modCountText(profile.mods.length)}</div>
        {notes}
      </div>
      <div className="profile-card-actions">
        {!active && (
          <button type="button" className="sdv-btn" disabled={busy} onClick={onActivate}>
            {switching ? "Switching…" : "Activate"}
          </button>
        )}
        <button
          type="button"
          className="sdv-btn-secondary"
          data-action="rename"
          disabled={busy || switching}
          onClick={onStartEditing}
        >
          Rename
        </button>
        <button type="button" className="sdv-btn-danger" disabled={busy || switching} onClick={onDelete}>
          Delete
        </button>
      </div>
    </>
  );
}
