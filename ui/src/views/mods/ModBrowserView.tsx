import { memo, useCallback, useMemo, useState } from "react";
import type { BridgeOperations, LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { PageTitle } from "../PageTitle";
import { ModList } from "./ModList";
import { ProfileMenu } from "./ProfileMenu";
import { useCatalogueListing } from "./useCatalogueListing";
import { tellNoTarget, useInstaller } from "./useInstaller";
import "./mods.css";

export interface ModBrowserViewProps {
  backendUrl: string;
  activeProfile: Profile | null;
  profiles: Profile[];
  onDownloadAndInstall: BridgeOperations["downloadAndInstallMod"];
  onLog: LogFn;
}

const NO_HASHES: ReadonlySet<string> = new Set();

/**
 * The catalogue's mods, marked when the target profile holds them, installed singly or in a batch.
 * Memoised: the frame renders again for every console line, which a batch writes by the hundred.
 */
export const ModBrowserView = memo(function ModBrowserView({
  backendUrl,
  activeProfile,
  profiles,
  onDownloadAndInstall,
  onLog,
}: ModBrowserViewProps) {
  const listing = useCatalogueListing(backendUrl, onLog);
  const { mods, loading, error } = listing;

  // An empty choice while a profile is active means the active profile, at once.
  const [chosenId, setChosenId] = useState(activeProfile?.id ?? "");
  const targetId = chosenId === "" && activeProfile ? activeProfile.id : chosenId;

  const installedHashes = useMemo(() => {
    const target = profiles.find((p) => p.id === targetId);
    return target ? new Set(target.mods.map((m) => m.hash)) : NO_HASHES;
  }, [profiles, targetId]);

  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const installer = useInstaller({ client: listing.client, targetId, onDownloadAndInstall, onLog });

  const toggle = useCallback((hash: string, tick: boolean) => {
    setSelected((old) => {
      const next = new Set(old);
      if (tick) next.add(hash);
      else next.delete(hash);
      return next;
    });
  }, []);

  const batch = useMemo(
    () => mods.filter((m) => selected.has(m.hash) && !installedHashes.has(m.hash)),
    [mods, selected, installedHashes],
  );

  function installSelected() {
    if (targetId === "") return tellNoTarget();
    const now = batch;
    setSelected(new Set());
    void installer.installAll(now);
  }

  return (
    <div className="mod-browser">
      <div className="mod-browser-title-row">
        <PageTitle icon="📦" title="Mod Browser" />
        <button type="button" className="sdv-btn mod-browser-refresh" disabled={loading} onClick={listing.refresh}>
          {loading ? "Loading…" : "↻ Refresh"}
        </button>
      </div>

      <div className="sdv-card mod-target-card">
        <span className="mod-target-label">Install into profile:</span>
        <ProfileMenu profiles={profiles} targetId={targetId} onChoose={setChosenId} />
        {batch.length > 0 && (
          <button
            type="button"
            className="sdv-btn mod-target-batch"
            disabled={installer.installing.size > 0}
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

      <ModList
        mods={mods}
        installedHashes={installedHashes}
        selected={selected}
        installing={installer.installing}
        progress={installer.progress}
        canInstall={targetId !== ""}
        onToggle={toggle}
        onInstall={installer.install}
      />
    </div>
  );
});
