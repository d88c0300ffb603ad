import type { BridgeOperations, LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { PageTitle } from "../PageTitle";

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
  return <PageTitle icon="🗂️" title="Config Import / Export" />;
}
