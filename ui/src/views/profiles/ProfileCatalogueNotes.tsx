import { useEffect, useMemo, useSyncExternalStore } from "react";
import { CatalogueClient } from "../../catalogue";
import { EMPTY_INDEX, type CatalogueIndex } from "../../state/catalogueIndex";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import { profileDependencyProblems } from "../../state/dependencies";
import type { ModUpdater } from "../../state/modUpdater";
import type { Profile } from "../../state/types";
import { profileUpdates } from "../../state/updates";

const noListing = () => () => {};

/** The shared listing of `backendUrl`, asked for once when there is none yet; empty without a store. */
export function useCatalogueIndex(listings: CatalogueListingStore | undefined, backendUrl: string): CatalogueIndex {
  useEffect(() => {
    if (backendUrl !== "") listings?.ensure(backendUrl);
  }, [listings, backendUrl]);
  return useSyncExternalStore(listings?.subscribe ?? noListing, () => listings?.indexFor(backendUrl) ?? EMPTY_INDEX);
}

/** "⬆ 1 update available", "⬆ 3 updates available". */
export function updatesText(count: number): string {
  return `⬆ ${count} update${count === 1 ? "" : "s"} available`;
}

interface ProfileCatalogueNotesProps {
  profile: Profile;
  index: CatalogueIndex;
  updater: ModUpdater;
  backendUrl: string;
}

/** What the catalogue says about a profile: its mods' updates, with "Update all", and the mods they need but lack. */
export function ProfileCatalogueNotes({ profile, index, updater, backendUrl }: ProfileCatalogueNotesProps) {
  const updates = useMemo(() => profileUpdates(profile.mods, index), [profile.mods, index]);
  const problems = useMemo(() => profileDependencyProblems(profile.mods, index), [profile.mods, index]);
  const status = useSyncExternalStore(updater.subscribe, updater.getSnapshot).updateAll.get(profile.id);
  const running = status?.running ?? false;
  if (updates.length === 0 && problems.length === 0 && !status) return null;

  function updateAll() {
    const client = new CatalogueClient(backendUrl);
    void updater.updateAll(profile.id, updates, (hash) => client.getDownloadUrl(hash));
  }

  return (
    <div className="profile-card-notes">
      {(updates.length > 0 || running) && (
        <div className="profile-card-updates">
          {updates.length > 0 && <span>{updatesText(updates.length)}</span>}
          <button type="button" className="sdv-btn-secondary profile-card-update-all" disabled={running} onClick={updateAll}>
            Update all
          </button>
        </div>
      )}
      {status && (
        <div className={running ? "profile-card-update-line sdv-blink" : "profile-card-update-line"} role="status">
          {status.line}
        </div>
      )}
      {problems.map(({ mod, needs }) => (
        <div key={`${mod.hash}/${needs.uniqueId}`} className="profile-card-warning">
          ⚠️ {mod.name} needs {needs.name} ({needs.uniqueId}), which this profile does not have
        </div>
      ))}
    </div>
  );
}
