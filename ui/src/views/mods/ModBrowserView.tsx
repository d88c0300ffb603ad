import { memo, useCallback, useMemo, useSyncExternalStore } from "react";
import type { CatalogueEntry } from "../../catalogue";
import type { InstallProgress } from "../../state/installProgress";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import type { ModBrowserStore } from "../../state/modBrowserStore";
import type { ModUpdater } from "../../state/modUpdater";
import type { LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { PageTitle } from "../PageTitle";
import { ModList } from "./ModList";
import { ModSearchBar, NoMatch } from "./ModSearchBar";
import { tellNoTarget } from "./noTarget";
import { ProfileMenu } from "./ProfileMenu";
import { targetProfileId } from "./targetProfile";
import { useCatalogueListing } from "./useCatalogueListing";
import { useInstallFlow } from "./useInstallFlow";
import { useLatest } from "./useLatest";
import { useModSearch } from "./useModSearch";
import "./mods.css";

export interface ModBrowserViewProps {
  backendUrl: string;
  activeProfile: Profile | null;
  profiles: Profile[];
  /** Installations, target choice and selection: kept by the state bridge across tab switches. */
  session: ModBrowserStore;
  onLog: LogFn;
  /** How long a listing may take; the catalogue client's default when not given. */
  listingTimeoutMs?: number;
  /** Updates and dependencies; without it, plain installations only. */
  updater?: ModUpdater;
  /** Where the listing is shared with the other views. */
  listings?: CatalogueListingStore;
}

const NO_HASHES: ReadonlySet<string> = new Set();
const NO_PROGRESS: ReadonlyMap<string, InstallProgress> = new Map();

/**
 * The catalogue's mods, marked when the target profile holds them, installed singly or in a batch.
 * Memoised: the frame renders again for every console line, which a batch writes by the hundred.
 */
export const ModBrowserView = memo(function ModBrowserView({
  backendUrl,
  activeProfile,
  profiles,
  session,
  onLog,
  listingTimeoutMs,
  updater,
  listings,
}: ModBrowserViewProps) {
  const listing = useCatalogueListing(backendUrl, onLog, listingTimeoutMs, listings);
  const { mods, loading, error, client } = listing;
  const remembered = useSyncExternalStore(session.subscribe, session.getSnapshot);
  const search = useModSearch(mods);

  const targetId = targetProfileId(remembered.chosenTargetId, profiles, activeProfile);
  const installedHashes = useMemo(() => {
    const target = profiles.find((p) => p.id === targetId);
    return target ? new Set(target.mods.map((m) => m.hash)) : NO_HASHES;
  }, [profiles, targetId]);
  // Only the target's own installations mark the cards.
  const installing = remembered.installing.get(targetId) ?? NO_HASHES;
  const progress = remembered.progress.get(targetId) ?? NO_PROGRESS;

  const target = profiles.find((p) => p.id === targetId);
  const flow = useInstallFlow({ session, updater, client, mods, target, onLog });
  const flowNow = useLatest(flow);

  const batch = useMemo(
    () => mods.filter((m) => remembered.selected.has(m.hash) && !installedHashes.has(m.hash)),
    [mods, remembered.selected, installedHashes],
  );

  const toggle = useCallback((hash: string, tick: boolean) => session.select(hash, tick), [session]);
  const install = useCallback(
    (entry: CatalogueEntry) => {
      if (targetId === "") return tellNoTarget();
      flowNow.current.install(entry);
    },
    [targetId, flowNow],
  );

  const cancel = useCallback((entry: CatalogueEntry) => session.cancel(targetId, entry.hash), [session, targetId]);

  function installSelected() {
    if (targetId === "") return tellNoTarget();
    const now = batch;
    session.clearSelection();
    // All at once; one failure neither stops nor undoes the others.
    flow.installAll(now);
  }

  return (
    <div className="mod-browser">
      <div className="mod-browser-title-row">
        <PageTitle icon="📦" title="Mod Browser" />
        <ModSearchBar search={search} total={mods.length} />
        <button type="button" className="sdv-btn mod-browser-refresh" disabled={loading} onClick={listing.refresh}>
          {loading ? "Loading…" : "↻ Refresh"}
        </button>
      </div>

      <div className="sdv-card mod-target-card">
        <span className="mod-target-label">Install into profile:</span>
        <ProfileMenu profiles={profiles} targetId={targetId} onChoose={(id) => session.chooseTarget(id)} />
        {batch.length > 0 && (
          <button
            type="button"
            className="sdv-btn mod-target-batch"
            disabled={remembered.running > 0}
            onClick={installSelected}
          >
            ⬇ Install Selected ({batch.length})
          </button>
        )}
      </div>

      {error !== null && (
        <div className="sdv-error mod-browser-error">
          <span className="emoji">⚠️</span> {error}
        </div>
      )}
      {loading && <div className="mod-browser-loading sdv-blink">Loading mods from server…</div>}
      {!loading && mods.length === 0 && error === null && (
        <div className="sdv-card mod-browser-empty">No mods found on the server. Upload some mods first!</div>
      )}

      <NoMatch search={search} total={mods.length} />
      <ModList
        mods={search.shown}
        installedHashes={installedHashes}
        selected={remembered.selected}
        installing={installing}
        progress={progress}
        updates={flow.updates}
        canInstall={targetId !== ""}
        onToggle={toggle}
        onInstall={install}
        onCancel={cancel}
      />
      {flow.prompt}
    </div>
  );
});
