import { useState } from "react";
import { dialogs, invoke } from "../../bridge";
import type { LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { failureTexts } from "../failureText";
import { CONFIG_FILE_FILTERS, exportFileName } from "./configFile";
import { EmojiText } from "./EmojiText";

export function ExportCard({ activeProfile, onLog }: { activeProfile: Profile | null; onLog: LogFn }) {
  const [exporting, setExporting] = useState(false);
  const [status, setStatus] = useState<string | null>(null);

  async function exportProfile() {
    if (!activeProfile) {
      setStatus("❌ No active profile to export.");
      return;
    }
    const { id, name } = activeProfile;
    setExporting(true);
    setStatus(null);
    onLog(`Exporting profile "${name}"…`);
    try {
      const content = await invoke("export_profile_config", { profileId: id });
      const path = await dialogs.save({ defaultPath: exportFileName(name), filters: CONFIG_FILE_FILTERS });
      if (path) {
        await invoke("write_config_file", { path, content });
        setStatus(`✅ Config exported to: ${path}`);
        onLog(`✅ Profile "${name}" exported to ${path}.`);
      } else {
        setStatus("Export cancelled.");
        onLog("Export cancelled.");
      }
    } catch (failure) {
      const { shown, logged } = failureTexts(failure, "Export failed.");
      setStatus(`❌ ${shown}`);
      onLog(`❌ Export failed: ${logged}`);
    } finally {
      setExporting(false);
    }
  }

  return (
    <section className="sdv-card config-card" aria-label="Export Config">
      <h3 className="config-card-title">Export Config</h3>
      <p className="config-card-text">
        Export your active profile&apos;s mod list as a JSON file. Share it with friends so they can replicate your
        exact setup.
      </p>
      <p className="config-card-line">
        {activeProfile ? (
          <>
            Active profile: <span className="config-gold">{activeProfile.name}</span> ({activeProfile.mods.length} mods)
          </>
        ) : (
          "No active profile selected."
        )}
      </p>
      {status !== null && (
        <p className="config-status">
          <EmojiText text={status} />
        </p>
      )}
      <button
        type="button"
        className="sdv-btn config-button"
        disabled={exporting || !activeProfile}
        onClick={() => void exportProfile()}
      >
        {exporting ? "Exporting…" : "⬇ Export Config"}
      </button>
    </section>
  );
}
