import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { openProfileFolder } from "../../bridge";
import type { LogFn } from "../../state/operations";
import type { Profile, ProfileEntry } from "../../state/types";
import { failureTexts } from "../failureText";
import { ProfileContents } from "./ProfileContents";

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
  onRemoveEntry: (profileId: string, entry: ProfileEntry) => Promise<unknown>;
  onLog: LogFn;
  /** What the catalogue says about the profile's mods. */
  notes?: ReactNode;
}

export const OPEN_FOLDER_FAILED = "Failed to open the folder.";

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
      <div className="profile-card-row">{editing ? <RenameRow {...props} /> : <ProfileRow {...props} />}</div>
      {!editing && <FolderTools {...props} />}
    </li>
  );
}

/**
 * Under the card's row: what its Mods folder holds, and the folder itself in the file manager.
 * Both wait while a rename, deletion or activation runs, as every other control of the list does.
 */
function FolderTools({ profile, busy, onRemoveEntry, onLog }: ProfileCardProps) {
  const [open, setOpen] = useState(false);
  const [folderError, setFolderError] = useState<string | null>(null);
  const contentsId = useId();

  async function showFolder() {
    setFolderError(null);
    try {
      await openProfileFolder(profile.id);
    } catch (failure) {
      const { shown, logged } = failureTexts(failure, OPEN_FOLDER_FAILED);
      setFolderError(shown);
      onLog(`❌ Open folder failed: ${logged}`);
    }
  }

  return (
    <>
      <div className="profile-card-tools">
        <button
          type="button"
          className="sdv-btn-secondary profile-card-tool"
          aria-expanded={open}
          aria-controls={contentsId}
          disabled={busy}
          onClick={() => setOpen((was) => !was)}
        >
          {open ? "Hide contents" : "Show contents"}
        </button>
        <button
          type="button"
          className="sdv-btn-secondary profile-card-tool"
          disabled={busy}
          onClick={() => void showFolder()}
        >
          <span className="emoji">📂</span> Open folder
        </button>
      </div>
      {folderError !== null && (
        <div className="sdv-error profile-card-folder-error">
          <span className="emoji">❌</span> {folderError}
        </div>
      )}
      <div id={contentsId}>
        {open && <ProfileContents profile={profile} busy={busy} onRemoveEntry={onRemoveEntry} onLog={onLog} />}
      </div>
    </>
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
          <h3 className="profile-card-name" tabIndex={-1}>
            {profile.name}
          </h3>
          {active && <span className="profile-card-active-mark">● Active</span>}
          {switching && <span className="sdv-pulse-gold profile-card-switching-mark">⟳ Switching…</span>}
        </div>
        <div className="profile-card-count">{modCountText(profile.mods.length)}</div>
        {notes}
      </div>
      <div className="profile-card-actions">
        {!active && (
          <button type="button" className="sdv-btn" data-action="activate" disabled={busy} onClick={onActivate}>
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
