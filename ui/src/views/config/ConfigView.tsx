import type { CatalogueListingStore } from "../../state/catalogueListing";
import type { ImportSession } from "../../state/importSession";
import type { BridgeOperations, LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { PageTitle } from "../PageTitle";
import { ExportCard } from "./ExportCard";
import { ImportCard } from "./ImportCard";
import "./config.css";

export interface ConfigViewProps {
  activeProfile: Profile | null;
  profiles: Profile[];
  backendUrl: string;
  onImportProfile: BridgeOperations["importProfile"];
  onDownloadAndInstall: BridgeOperations["downloadAndInstallMod"];
  onRemoveModQuietly: BridgeOperations["removeModQuietly"];
  importSession: ImportSession;
  onLog: LogFn;
  listings?: CatalogueListingStore;
}

/** Sharing a profile's mod list: export the active profile to a file, import a file as a new profile. */
export function ConfigView({ activeProfile, onLog, importSession, ...importProps }: ConfigViewProps) {
  return (
    <div>
      <PageTitle icon="🗂️" title="Config Import / Export" />
      <div className="config-cards">
        <ExportCard activeProfile={activeProfile} onLog={onLog} />
        <ImportCard {...importProps} session={importSession} onLog={onLog} />
      </div>
    </div>
  );
}
