import type { LogFn } from "../../state/operations";

export interface UploadModViewProps {
  backendUrl: string;
  onLog: LogFn;
}

/** The upload form comes later; for now the view shows its heading. */
export function UploadModView(_props: UploadModViewProps) {
  return <h2 className="sdv-page-title view-title">⬆️ Upload Mod</h2>;
}
