import type { BridgeOperations, LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";

export interface ModBrowserViewProps {
  backendUrl: string;
  activeProfile: Profile | null;
  profiles: Profile[];
  onDownloadAndInstall: BridgeOperations["downloadAndInstallMod"];
  onLog: LogFn;
}

/** The catalogue listing comes later; for now the view shows its heading. */
export function ModBrowserView(_props: ModBrowserViewProps) {
  return <h2 className="sdv-page-title view-title">📦 Mod Browser</h2>;
}
