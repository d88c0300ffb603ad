import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type Ref } from "react";
import { readCatalogueEntries, type CatalogueEntry } from "../../catalogue";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import { batchEnded, batchLine, type BatchProgress, type ModBrowserSnapshot, type ModBrowserStore } from "../../state/modBrowserStore";
import type { ModUpdater } from "../../state/modUpdater";
import { failureMessage, type LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { PageTitle } from "../PageTitle";
import { ProgressBar } from "../ProgressBar";
import { useFocusFallback } from "../useFocusFallback";
import { ModList } from "./ModList";
import { ModSearchBar, NoMatch } from "./ModSearchBar";
import { MorePages } from "./MorePages";
import { tellNoTarget } from "./noTarget";
import { ProfileMenu } from "./ProfileMenu";
import { progressSource } from "./progressSource";
import { targetProfileId } from "./targetProfile";
import { useCatalogueListing } from "./useCatalogueListing";
import { useInstallFlow } from "./useInstallFlow";
import { useLatest } from "./useLatest";
import { useModSearch, useServerPages } from "./useModSearch";
import { useResolvedEntries } from "./useResolvedEntries";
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
  /** Shows the Settings tab, where the catalogue's address is set. */
  onOpenSettings?: () => void;
  /** Updates and dependencies; without it, plain installations only. */
  updater?: ModUpdater;
  /** Where the listing is shared with the other views. */
  listings?: CatalogueListingStore;
}

/** Why the install buttons cannot be used while there is no target profile. */
export const NO_PROFILE_YET = "Create a profile first";
export const NO_PROFILE_CHOSEN = "Choose a profile to install into first";
const INSTALL_BLOCKER_ID = "mod-install-blocker";

const NO_HASHES: ReadonlySet<string> = new Set();

/**
 * One member of the session's snapshot. The view reads only what it shows: progress, which
 * changes every frame while anything downloads, is read by the cards themselves.
 */
function useSessionValue<T>(session: ModBrowserStore, pick: (snapshot: ModBrowserSnapshot) => T): T {
  return useSyncExternalStore(session.subscribe, () => pick(session.getSnapshot()));
}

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
  onOpenSettings,
  updater,
  listings,
}: ModBrowserViewProps) {
  const listing = useCatalogueListing(backendUrl, onLog, listingTimeoutMs, listings);
  const { mods, pages, loading, error, unreachable, client } = listing;
  const view = useRef<HTMLDivElement>(null);
  const retryButton = useRef<HTMLButtonElement>(null);
  const refreshButton = useRef<HTMLButtonElement>(null);
  // Retry takes its own box away while the listing runs: the focus then waits on the box's
  // Retry again, or on the refresh button once the list is back.
  const claimFocus = useFocusFallback(view, !loading, error, () => retryButton.current ?? refreshButton.current);
  const remembered = {
    chosenTargetId: useSessionValue(session, (s) => s.chosenTargetId),
    selected: useSessionValue(session, (s) => s.selected),
    installing: useSessionValue(session, (s) => s.installing),
    running: useSessionValue(session, (s) => s.running),
    batch: useSessionValue(session, (s) => s.batch),
  };
  const search = useModSearch(mods, pages);
  const paged = useServerPages(pages);

  const targetId = targetProfileId(remembered.chosenTargetId, profiles, activeProfile);
  const installedHashes = useMemo(() => {
    const target = profiles.find((p) => p.id === targetId);
    return target ? new Set(target.mods.map((m) => m.hash)) : NO_HASHES;
  }, [profiles, targetId]);
  // Only the target's own installations mark the cards.
  const installing = remembered.installing.get(targetId) ?? NO_HASHES;
  const progress = useMemo(() => progressSource(session, targetId), [session, targetId]);

  const target = profiles.find((p) => p.id === targetId);
  // A catalogue shown in pages: what the page knows is every entry a page brought, and the
  // target's own mods, asked of the server by hash, so their updates are offered wherever they are.
  const seen = paged?.seen;
  const unseenHeld = useMemo(
    () => (seen && target ? target.mods.map((m) => m.hash).filter((hash) => !seen.has(hash)) : []),
    [seen, target],
  );
  const held = useResolvedEntries(client, unseenHeld, (failure, hashes) =>
    onLog(`⚠️ Could not look up ${hashes.length} of ${target?.name ?? "the profile"}'s mods on the catalogue: ${failureMessage(failure).replace(/\.?$/, ".")} Updates for them may not be offered.`),
  );
  const known = useMemo(() => (seen ? [...seen.values(), ...held.filter((e) => !seen.has(e.hash))] : mods), [seen, held, mods]);
  const wholeListing = useMemo(
    () => (pages ? () => (listings ? listings.fetch(backendUrl) : client.listMods().then((l) => readCatalogueEntries(l).entries)) : undefined),
    [pages, listings, backendUrl, client],
  );
  const flow = useInstallFlow({ session, updater, client, mods: known, wholeListing, target, onLog });
  const flowNow = useLatest(flow);

  // Ticked entries stay in the batch while a search of the server's hides them.
  const batch = useMemo(() => {
    const wanted = (m: CatalogueEntry) => remembered.selected.has(m.hash) && !installedHashes.has(m.hash);
    if (!seen) return mods.filter(wanted);
    return [...remembered.selected].flatMap((hash) => {
      const entry = seen.get(hash);
      return entry && wanted(entry) ? [entry] : [];
    });
  }, [mods, seen, remembered.selected, installedHashes]);

  const toggle = useCallback((hash: string, tick: boolean) => session.select(hash, tick), [session]);
  const install = useCallback(
    (entry: CatalogueEntry) => {
      if (targetId === "") return tellNoTarget();
      flowNow.current.install(entry);
    },
    [targetId, flowNow],
  );

  const cancel = useCallback((entry: CatalogueEntry) => session.cancel(targetId, entry.hash), [session, targetId]);

  const batchStatus = useRef<HTMLDivElement>(null);
  const [focusBatchStatus, setFocusBatchStatus] = useState(false);
  useEffect(() => {
    if (!focusBatchStatus) return;
    batchStatus.current?.focus();
    setFocusBatchStatus(false);
  }, [focusBatchStatus]);

  function installSelected() {
    if (targetId === "") return tellNoTarget();
    const now = batch;
    // The button goes with the selection: its place, the batch's line, takes the focus.
    setFocusBatchStatus(document.activeElement?.classList.contains("mod-target-batch-button") ?? false);
    session.clearSelection();
    // All at once; one failure neither stops nor undoes the others.
    flow.installAll(now);
  }

  const installBlocker = targetId !== "" ? null : profiles.length === 0 ? NO_PROFILE_YET : NO_PROFILE_CHOSEN;

  return (
    <div className="mod-browser" ref={view}>
      <div className="mod-browser-title-row">
        <PageTitle icon="📦" title="Mod Browser" />
        <ModSearchBar search={search} />
        <button
          ref={refreshButton}
          type="button"
          className="sdv-btn mod-browser-refresh"
          disabled={loading}
          onClick={listing.refresh}
        >
          {loading ? "Loading…" : "↻ Refresh"}
        </button>
      </div>

      <div className="sdv-card mod-target-card">
        <span className="mod-target-label">Install into profile:</span>
        <ProfileMenu profiles={profiles} targetId={targetId} onChoose={(id) => session.chooseTarget(id)} />
        {installBlocker !== null && (
          <span id={INSTALL_BLOCKER_ID} className="mod-target-blocker" role="note">
            {installBlocker}
          </span>
        )}
        {(remembered.batch !== null || batch.length > 0) && (
          <div className="mod-target-batch">
            {remembered.batch !== null && <BatchStatus batch={remembered.batch} statusRef={batchStatus} />}
            {batch.length > 0 && (
              <button
                type="button"
                className="sdv-btn mod-target-batch-button"
                disabled={remembered.running > 0}
                title={remembered.running > 0 ? "Wait until the installations under way have ended" : undefined}
                onClick={installSelected}
              >
                ⬇ Install Selected ({batch.length})
              </button>
            )}
          </div>
        )}
      </div>

      {error !== null && (
        <div className="sdv-error mod-browser-error">
          <p className="mod-browser-error-text">
            <span className="emoji">⚠️</span> {error}
          </p>
          {unreachable && (
            <div className="mod-browser-error-actions">
              <button
                ref={retryButton}
                type="button"
                className="sdv-btn"
                onClick={() => {
                  claimFocus();
                  listing.refresh();
                }}
              >
                Retry
              </button>
              {onOpenSettings && (
                <button type="button" className="sdv-btn-secondary" onClick={onOpenSettings}>
                  Settings
                </button>
              )}
            </div>
          )}
        </div>
      )}
      {loading && <div className="mod-browser-loading sdv-plate sdv-blink">Loading mods from server…</div>}
      {!loading && search.total === 0 && error === null && (
        <div className="sdv-card mod-browser-empty">No mods found on the server. Upload some mods first!</div>
      )}

      <NoMatch search={search} />
      <ModList
        mods={search.shown}
        installedHashes={installedHashes}
        selected={remembered.selected}
        installing={installing}
        progress={progress}
        installBlocker={installBlocker}
        installBlockerId={INSTALL_BLOCKER_ID}
        updates={flow.updates}
        onToggle={toggle}
        onInstall={install}
        onCancel={cancel}
      />
      {pages && paged && <MorePages pages={pages} snapshot={paged} />}
      {flow.prompt}
    </div>
  );
});

/** One line and one bar for a whole batch, where its button was; then what came of it. */
function BatchStatus({ batch, statusRef }: { batch: BatchProgress; statusRef: Ref<HTMLDivElement> }) {
  const ended = batch.done + batch.failed + batch.cancelled;
  const finished = batchEnded(batch);
  return (
    <div className="mod-target-batch-status" role="status" tabIndex={-1} ref={statusRef}>
      <span className="mod-target-batch-line">{batchLine(batch)}</span>
      {!finished && (
        <ProgressBar value={ended} max={batch.total} label="Batch installation" />
      )}
    </div>
  );
}
