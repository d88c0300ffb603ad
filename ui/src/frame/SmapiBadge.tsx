import type { SmapiInfo } from "../state/types";

/** "✓" when the latest detection found SMAPI, "!" when not; nothing before the first one has answered. */
export function SmapiBadge({ info }: { info: SmapiInfo | null }) {
  if (!info) return null;
  if (info.installed) {
    return (
      <span className="frame-badge frame-badge-ok" title={`SMAPI ${info.version ?? "installed"}`}>
        ✓
      </span>
    );
  }
  return (
    <span className="frame-badge frame-badge-warn" title="SMAPI not detected">
      !
    </span>
  );
}
