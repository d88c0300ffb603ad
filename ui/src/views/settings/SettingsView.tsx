import { useEffect, useRef, useState } from "react";
import { DEFAULT_BACKEND_URL } from "../../state/defaults";
import { withExplanation } from "../../errors/explainFailure";
import { failureMessage, type LogFn } from "../../state/operations";
import "./settings.css";
import { PageTitle } from "../PageTitle";

export interface SettingsViewProps {
  backendUrl: string;
  onBackendUrlChange: (url: string) => Promise<void>;
  onLog: LogFn;
  /** The address field takes the focus when the view opens (it was opened to change the address). */
  focusAddress?: boolean;
}

const SAVED_SHOWN_MS = 2000;

export function SettingsView({ backendUrl, onBackendUrlChange, onLog, focusAddress = false }: SettingsViewProps) {
  // Taken once: later changes of the shared address do not overwrite what is being typed.
  const [address, setAddress] = useState(backendUrl);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const timers = useRef(new Set<number>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((timer) => window.clearTimeout(timer));
  }, []);

  async function save() {
    setSaving(true);
    setError(null);
    try {
      await onBackendUrlChange(address.trim());
      setSaved(true);
      // Each save hides the confirmation on its own timer; a later save does not extend it.
      const timer = window.setTimeout(() => {
        timers.current.delete(timer);
        setSaved(false);
      }, SAVED_SHOWN_MS);
      timers.current.add(timer);
    } catch (failure) {
      // The page keeps the new address for this run; the player must know it was not stored.
      const message = withExplanation(failureMessage(failure));
      setError(message);
      onLog(`❌ Failed to save settings: ${message}`);
    } finally {
      setSaving(false);
    }
  }

  return (
    <div>
      <PageTitle icon="🔧" title="Settings" />
      <div className="sdv-card settings-card">
        <div className="settings-heading">Backend Connection</div>
        <label className="sdv-label" htmlFor="settings-backend-url">
          Backend URL
        </label>
        <input
          id="settings-backend-url"
          className="sdv-input"
          autoFocus={focusAddress}
          type="url"
          placeholder={DEFAULT_BACKEND_URL}
          value={address}
          onChange={(e) => setAddress(e.target.value)}
        />
        <p className="settings-help">
          The URL of your self-hosted Hearthloft server. This is where mods are uploaded and downloaded.
        </p>
        {saved && <div className="sdv-success settings-status">
            <span className="emoji">✅</span> Saved!
          </div>}
        {error !== null && <div className="sdv-error settings-status">
            <span className="emoji">❌</span> Settings were not saved: {error}
          </div>}
        <button
          type="button"
          className="sdv-btn settings-save"
          disabled={saving || !address.trim()}
          onClick={() => void save()}
        >
          {saving ? "Saving…" : "Save Settings"}
        </button>
      </div>
    </div>
  );
}
