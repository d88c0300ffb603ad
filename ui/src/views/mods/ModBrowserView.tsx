import type { BridgeOperations, LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { PageTitle } from "../PageTitle";

export interface ModBrowserViewProps {
  backendUrl: string;
  activeProfile: Profile | null;
  profiles: Profile[];
  onDownloadAndInstall: BridgeOperations["downloadAndInstallMod"];
  onLog: LogFn;
}

/** The catalogue listing comes later; for now the view shows its heading. */
export function ModBrowserView(_props: ModBrowserViewProps) {
  return <PageTitle icon="📦" title="Mod Browser" />;
}
