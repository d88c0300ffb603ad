import { useMemo, useRef, useSyncExternalStore } from "react";
import { withExplanation } from "../../errors/explainFailure";
import { dialogs, invoke } from "../../bridge";
import { CatalogueClient, entriesForHashes, readCatalogueEntries } from "../../catalogue";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import type { ImportSession } from "../../state/importSession";
import type { BridgeOperations, LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { CONFIG_FILE_FILTERS } from "./configFile";
import { EmojiText } from "./EmojiText";
import { carryOutImport } from "./importConfig";
import { prepareImport, type PlanSteps } from "./importPlan";
import { ImportPlanView } from "./ImportPlanView";
import {
  hasFailures,
  retryFailed,
  type ImportItemResult,
  type ImportItemStatus,
  type ImportSteps,
} from "./importConfig";

export interface ImportCardProps {
  profiles: Profile[];
  backendUrl: string;
  onImportProfile: BridgeOperations["importProfile"];
  onDownloadAndInstall: BridgeOperations["downloadAndInstallMod"];
  onRemoveModQuietly: BridgeOperations["removeModQuietly"];
  /** The running import and the last outcome, kept across tab switches. */
  session: ImportSession;
  onLog: LogFn;
  /** Where the plan's listing is fetched and shared; the card asks the catalogue itself without it. */
  listings?: CatalogueListingStore;
}

const ICONS: Record<ImportItemStatus, string> = { downloaded: "✅", skipped: "⏭️", error: "⚠️", unavailable: "❌" };

function ImportItem({ item }: { item: ImportItemResult }) {
  return (
    <li className="config-item" data-status={item.status}>
      <span className="emoji">{ICONS[item.status]}</span> {item.name} v{item.version}
      {item.status === "error" && (
        <>
          {" — "}
          <span className="config-item-error">{withExplanation(item.error ?? "", "mod")}</span>
        </>
      )}
      {item.status === "unavailable" && (
        <>
          {" — "}
          <span className="config-item-error">not on the catalogue server</span>
        </>
      )}
      {item.status === "skipped" && <span className="config-item-skipped"> — already installed</span>}
    </li>
  );
}

export function ImportCard({
  profiles,
  backendUrl,
  onImportProfile,
  onDownloadAndInstall,
  onRemoveModQuietly,
  session,
  onLog,
  listings,
}: ImportCardProps) {
  const { importing, progress, result, items, outcome, plan } = useSyncExternalStore(session.subscribe, session.getSnapshot);
  // One client per catalogue address; a download takes the client of the moment it starts.
  const catalogue = useMemo(() => new CatalogueClient(backendUrl), [backendUrl]);
  const catalogueRef = useRef(catalogue);
  catalogueRef.current = catalogue;
  // The profiles of the moment the file has been read, not of the moment the button was pressed.
  const profilesRef = useRef(profiles);
  profilesRef.current = profiles;

  const steps: ImportSteps = {
    profileIds: () => profilesRef.current.map((p) => p.id),
    chooseFile: () => dialogs.open({ filters: CONFIG_FILE_FILTERS }),
    readFile: (path) => invoke("read_config_file", { path }),
    importProfile: onImportProfile,
    isModPresent: (profileId, fileName, expectedHash) => invoke("is_mod_file_present", { profileId, fileName, expectedHash }),
    downloadUrl: (hash) => catalogueRef.current.getDownloadUrl(hash),
    download: onDownloadAndInstall,
    leaveOut: onRemoveModQuietly,
    log: onLog,
    showProgress: session.showProgress,
  };

  const planSteps: PlanSteps = {
    chooseFile: steps.chooseFile,
    readFile: steps.readFile,
    // Asked by hash, a hundred a request; an older server's whole listing is searched instead.
    entries: (hashes) =>
      entriesForHashes(catalogueRef.current, hashes, () =>
        listings
          ? listings.fetch(backendUrl)
          : catalogueRef.current.listMods().then((listing) => readCatalogueEntries(listing).entries),
      ),
    profiles: () => profilesRef.current,
    log: onLog,
    showProgress: session.showProgress,
  };

  // The file is read and its plan shown first; "Import" creates the profile and fetches its mods.
  function startImport() {
    onLog("Starting profile import…");
    return session.prepare(() => prepareImport(planSteps));
  }

  function cancelPlan() {
    session.cancelPlan();
    onLog("Import cancelled.");
  }

  return (
    <section className="sdv-card config-card" aria-label="Import Config">
      <h3 className="config-card-title">Import Config</h3>
      <p className="config-card-text">
        Import a JSON config file to create a new profile. All required mods will be automatically downloaded and
        installed from the backend.
      </p>
      <p className="config-card-line">
        Backend: <span className="config-gold config-mono">{backendUrl}</span>
      </p>
      {progress !== null && <p className="config-progress sdv-blink">{progress}</p>}
      {result !== null && (
        <p className="config-status config-result">
          <EmojiText text={result} />
        </p>
      )}
      {items.length > 0 && (
        <ul className="config-items" aria-label="Imported mods">
          {items.map((item, index) => (
            <ImportItem key={index} item={item} />
          ))}
        </ul>
      )}
      {plan !== null && (
        <ImportPlanView
          plan={plan}
          onImport={() => void session.carryOut((planned) => carryOutImport(steps, planned.config))}
          onCancel={cancelPlan}
        />
      )}
      <div className="config-buttons">
        <button
          type="button"
          className="sdv-btn config-button"
          disabled={importing || plan !== null}
          onClick={() => void startImport()}
        >
          {importing ? "Importing…" : "⬆ Import Config"}
        </button>
        {outcome !== null && hasFailures(outcome) && (
          <button
            type="button"
            className="sdv-btn-secondary config-button"
            disabled={importing}
            onClick={() => void session.run(() => retryFailed(steps, outcome), { retry: true })}
          >
            Retry failed
          </button>
        )}
      </div>
    </section>
  );
}
