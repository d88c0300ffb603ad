import type { LogFn } from "../../state/operations";
import { PageTitle } from "../PageTitle";

export interface UploadModViewProps {
  backendUrl: string;
  onLog: LogFn;
}

/** The upload form comes later; for now the view shows its heading. */
export function UploadModView(_props: UploadModViewProps) {
  return <PageTitle icon="⬆️" title="Upload Mod" />;
}
