import type { LogFn } from "../../state/operations";
import { PageTitle } from "../PageTitle";

export interface SmapiViewProps {
  onLog: LogFn;
}

/** Detection and installation come later; for now the view shows its heading. */
export function SmapiView(_props: SmapiViewProps) {
  return <PageTitle icon="⚙️" title="SMAPI Status" />;
}
