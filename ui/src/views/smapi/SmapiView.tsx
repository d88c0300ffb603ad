import type { LogFn } from "../../state/operations";

export interface SmapiViewProps {
  onLog: LogFn;
}

/** Detection and installation come later; for now the view shows its heading. */
export function SmapiView(_props: SmapiViewProps) {
  return <h2 className="sdv-page-title view-title">⚙️ SMAPI Status</h2>;
}
