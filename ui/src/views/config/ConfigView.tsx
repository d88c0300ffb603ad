import type { BridgeOperations, LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";

export interface ConfigViewProps {
  activeProfile: Profile | null;
  profiles: Profile[];
  backendUrl: string;
  onImportProfile: BridgeOperations["importProfile"];
  onDownloadAndInstall: BridgeOperations["downloadAndInstallMod"];
  onLog: LogFn;
}

/** Export and import come later; for now the view shows its heading. */
export function ConfigView(_props: ConfigViewProps) {
  return <h2 className="sdv-page-title view-title">🗂️ Config Import / Export</h2>;
}
