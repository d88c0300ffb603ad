import { useCallback, useEffect, useRef, useState } from "react";
import { dialogs, invoke } from "../../bridge";
import { formatSize } from "../../catalogue";
import { entryLabel, type LogFn } from "../../state/operations";
import type { Profile, ProfileEntry } from "../../state/types";
import { failureTexts } from "../failureText";

export interface ProfileContentsProps {
  profile: Profile;
  /** A rename, deletion or activation runs: nothing is removed meanwhile. */
  busy: boolean;
  onRemoveEntry: (profileId: string, entry: ProfileEntry) => Promise<unknown>;
  onLog: LogFn;
}

export const READ_FAILED = "Could not read the Mods folder.";
export const FOLDER_EMPTY = "The Mods folder is empty.";
export const NOT_FROM_CATALOGUE = "not from the catalogue";
export const MISSING_ON_DISK = "missing from the folder";

export function removeQuestion(entry: ProfileEntry): string {
  return `Remove ${entryLabel(entry)} from this profile? This cannot be undone.`;
}

/** The line under an entry's name: version and size for a catalogue mod, size and origin otherwise. */
function entryDetails(entry: ProfileEntry): string {
  const size = entry.size === null ? MISSING_ON_DISK : formatSize(entry.size);
  return entry.mod ? `v${entry.mod.version} · ${size}` : `${size} · ${NOT_FROM_CATALOGUE}`;
}

/**
 * What a profile's Mods folder holds: the catalogue mods the state lists and whatever came another
 * way (added by hand in the game and carried back, installed from a file), each with a Remove.
 * Read again whenever the shared state changes, since any change may concern this folder.
 */
export function ProfileContents({ profile, busy, onRemoveEntry, onLog }: ProfileContentsProps) {
  const [entries, setEntries] = useState<ProfileEntry[] | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  /** The row whose Remove takes the focus once the list is read again (the heading when none is left). */
  const [focusRow, setFocusRow] = useState<number | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const latest = useRef(0);
  const profileId = profile.id;

  const read = useCallback(async () => {
    const request = ++latest.current;
    try {
      const contents = await invoke("list_profile_contents", { profileId });
      if (request !== latest.current) return;
      setEntries(contents);
      setReadError(null);
    } catch (failure) {
      if (request !== latest.current) return;
      const { shown, logged } = failureTexts(failure, READ_FAILED);
      setReadError(shown);
      onLog(`❌ ${logged}`);
    }
  }, [profileId, onLog]);

  // `profile` is a new record whenever the shared state is replaced.
  useEffect(() => {
    void read();
  }, [read, profile]);

  useEffect(() => {
    if (focusRow === null || entries === null) return;
    const buttons = list.current?.querySelectorAll<HTMLButtonElement>("button") ?? [];
    const target = buttons[Math.min(focusRow, buttons.length - 1)] ?? heading.current;
    target?.focus();
    setFocusRow(null);
  }, [entries, focusRow]);

  async function remove(entry: ProfileEntry, index: number) {
    if (!(await dialogs.confirm(removeQuestion(entry)).catch(() => false))) return;
    setRemoving(entry.file_name);
    setRemoveError(null);
    try {
      await onRemoveEntry(profileId, entry);
      await read();
      setFocusRow(index);
    } catch (failure) {
      const { shown, logged } = failureTexts(failure, `Failed to remove ${entryLabel(entry)}.`, "mod");
      setRemoveError(shown);
      onLog(`❌ Remove failed: ${logged}`);
    } finally {
      setRemoving(null);
    }
  }

  return (
    <section className="profile-contents" aria-label={`Mods folder of ${profile.name}`}>
      <h4 className="profile-contents-title" tabIndex={-1} ref={heading}>
        In the Mods folder
      </h4>
      {readError !== null && (
        <div className="sdv-error profile-contents-error">
          <span className="emoji">❌</span> {readError}
        </div>
      )}
      {removeError !== null && (
        <div className="sdv-error profile-contents-error">
          <span className="emoji">❌</span> {removeError}
        </div>
      )}
      {entries === null && readError === null && <p className="profile-contents-note">Reading the Mods folder…</p>}
      {entries !== null && entries.length === 0 && <p className="profile-contents-note">{FOLDER_EMPTY}</p>}
      {entries !== null && entries.length > 0 && (
        <ul className="profile-contents-list" ref={list}>
          {entries.map((entry, index) => (
            <li key={entry.file_name} className="profile-contents-entry" aria-label={entry.mod?.name ?? entry.file_name}>
              <div className="profile-contents-grow">
                <div className="profile-contents-name">{entry.mod?.name ?? entry.file_name}</div>
                <div className="profile-contents-details">{entryDetails(entry)}</div>
              </div>
              <button
                type="button"
                className="sdv-btn-danger profile-contents-remove"
                aria-label={`Remove ${entry.mod?.name ?? entry.file_name}`}
                disabled={busy || removing !== null}
                onClick={() => void remove(entry, index)}
              >
                {removing === entry.file_name ? "Removing…" : "Remove"}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
