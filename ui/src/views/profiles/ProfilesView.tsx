import { useEffect, useRef, useState } from "react";
import { dialogs } from "../../bridge";
import type { LogFn } from "../../state/operations";
import type { Profile, ProfileEntry } from "../../state/types";
import type { FailureSituation } from "../../errors/explainFailure";
import { failureTexts } from "../failureText";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import type { ModUpdater } from "../../state/modUpdater";
import { CreateProfileCard } from "./CreateProfileCard";
import { ProfileCatalogueNotes, useCatalogueIndex } from "./ProfileCatalogueNotes";
import { ProfileCard } from "./ProfileCard";
import "./profiles.css";
import { PageTitle } from "../PageTitle";

export interface ProfilesViewProps {
  profiles: Profile[];
  activeProfileId: string | null;
  onCreateProfile: (name: string) => Promise<unknown>;
  onRenameProfile: (profileId: string, newName: string) => Promise<unknown>;
  onDeleteProfile: (profileId: string) => Promise<unknown>;
  onSwitchProfile: (profileId: string) => Promise<unknown>;
  onRemoveEntry: (profileId: string, entry: ProfileEntry) => Promise<unknown>;
  onLog: LogFn;
  /** With these, each card shows its mods' updates and missing dependencies from the catalogue. */
  backendUrl?: string;
  listings?: CatalogueListingStore;
  updater?: ModUpdater;
}

export const DELETE_QUESTION = "Delete this profile? This cannot be undone.";

/** Said under the empty list, for a player who has not met profiles yet. */
export const WHAT_A_PROFILE_IS =
  "A profile is a set of mods kept in a folder of its own; activating it puts exactly those mods in the game's Mods folder.";

/** Where the keyboard focus goes once the list has caught up with an action. */
type FocusTarget = { profileId: string; button: "rename" | "activate" | "first" | "heading" } | "create-field";

const FOCUS_SELECTORS = {
  rename: 'button[data-action="rename"]',
  activate: 'button[data-action="activate"]',
  first: "button",
  heading: ".profile-card-name",
} as const;

function focusTargetElement(list: HTMLElement | null, createField: HTMLInputElement | null, target: FocusTarget) {
  if (target === "create-field") return createField;
  const card = [...(list?.children ?? [])].find((li) => (li as HTMLElement).dataset.profileId === target.profileId);
  return card?.querySelector<HTMLElement>(FOCUS_SELECTORS[target.button]) ?? null;
}

export function ProfilesView(props: ProfilesViewProps) {
  const { profiles, activeProfileId, onLog } = props;
  const [creating, setCreating] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editName, setEditName] = useState("");
  // One flag for every row: a rename, deletion or activation blocks the others.
  const [busy, setBusy] = useState(false);
  const [switchingId, setSwitchingId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const creatingNow = useRef(false);
  const list = useRef<HTMLUListElement>(null);
  const createField = useRef<HTMLInputElement>(null);
  const [focusAfter, setFocusAfter] = useState<FocusTarget | null>(null);
  const catalogue = useCatalogueIndex(props.listings, props.backendUrl ?? "");

  // After every render: move the focus once its target is on screen and usable again.
  useEffect(() => {
    if (!focusAfter) return;
    const element = focusTargetElement(list.current, createField.current, focusAfter);
    if (element && "disabled" in element && element.disabled) return;
    element?.focus();
    setFocusAfter(null);
  });

  // Backend failures arrive as plain texts: the view's fixed text, then the backend's reason.
  function showFailure(failure: unknown, fixedText: string, operation: string, situation: FailureSituation = "other") {
    const { shown, logged } = failureTexts(failure, fixedText, situation);
    setError(shown);
    onLog(`❌ ${operation} failed: ${logged}`);
  }

  async function create(name: string): Promise<boolean> {
    if (creatingNow.current) return false;
    creatingNow.current = true;
    setCreating(true);
    setError(null);
    try {
      await props.onCreateProfile(name);
      return true;
    } catch (failure) {
      showFailure(failure, "Failed to create profile.", "Create profile");
      return false;
    } finally {
      creatingNow.current = false;
      setCreating(false);
    }
  }

  function startEditing(profile: Profile) {
    setEditingId(profile.id);
    setEditName(profile.name);
  }

  function stopEditing(profileId: string) {
    setEditingId(null);
    setFocusAfter({ profileId, button: "rename" });
  }

  async function saveRename(profileId: string) {
    const name = editName.trim();
    if (!name) return;
    setBusy(true);
    try {
      await props.onRenameProfile(profileId, name);
      stopEditing(profileId);
    } catch (failure) {
      showFailure(failure, "Failed to rename profile.", "Rename profile");
    } finally {
      setBusy(false);
    }
  }

  async function remove(profileId: string) {
    const index = profiles.findIndex((p) => p.id === profileId);
    const name = profiles[index]?.name ?? profileId;
    const neighbour = index < 0 ? undefined : (profiles[index + 1] ?? profiles[index - 1]);
    const confirmed = await dialogs.confirm(DELETE_QUESTION).catch(() => false);
    if (!confirmed) return;
    setBusy(true);
    try {
      await props.onDeleteProfile(profileId);
      onLog(`Profile "${name}" deleted.`);
      setFocusAfter(neighbour ? { profileId: neighbour.id, button: "first" } : "create-field");
    } catch (failure) {
      showFailure(failure, "Failed to delete profile.", "Delete profile");
    } finally {
      setBusy(false);
    }
  }

  async function activate(profileId: string) {
    if (profileId === activeProfileId) return;
    setSwitchingId(profileId);
    setBusy(true);
    setError(null);
    try {
      await props.onSwitchProfile(profileId);
      // The Activate button is gone from the card, now active: its heading keeps the place.
      setFocusAfter({ profileId, button: "heading" });
    } catch (failure) {
      showFailure(failure, "Failed to switch profile.", "Switch profile", "activation");
      setFocusAfter({ profileId, button: "activate" });
    } finally {
      setSwitchingId(null);
      setBusy(false);
    }
  }

  return (
    <div className="profiles-view">
      <PageTitle icon="👤" title="Profiles" />
      <CreateProfileCard creating={creating} fieldRef={createField} onCreate={create} />
      {error !== null && <div className="sdv-error profiles-error">
          <span className="emoji">❌</span> {error}
        </div>}
      {profiles.length === 0 ? (
        <div className="sdv-card profiles-empty">
          <p className="profiles-empty-line">No profiles yet. Create one above!</p>
          <p className="profiles-empty-line profiles-empty-about">{WHAT_A_PROFILE_IS}</p>
        </div>
      ) : (
        <ul className="profiles-list" ref={list}>
          {profiles.map((profile) => (
            <ProfileCard
              key={profile.id}
              profile={profile}
              active={profile.id === activeProfileId}
              switching={profile.id === switchingId}
              busy={busy}
              editing={profile.id === editingId}
              editName={editName}
              onEditNameChange={setEditName}
              onStartEditing={() => startEditing(profile)}
              onSaveRename={() => void saveRename(profile.id)}
              onCancelEditing={() => stopEditing(profile.id)}
              onDelete={() => void remove(profile.id)}
              onActivate={() => void activate(profile.id)}
              onRemoveEntry={props.onRemoveEntry}
              onLog={onLog}
              notes={
                props.updater && (
                  <ProfileCatalogueNotes profile={profile} index={catalogue} updater={props.updater} backendUrl={props.backendUrl ?? ""} />
                )
              }
            />
          ))}
        </ul>
      )}
    </div>
  );
}
