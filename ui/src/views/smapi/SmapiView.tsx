import { useCallback, useEffect, useRef, useState } from "react";
import { DEFAULT_SHELL_SETTINGS, invoke, listen, shellSettings, type ShellSettings, type UnlistenFn } from "../../bridge";
import type { LogFn } from "../../state/operations";
import type { DownloadProgress, SmapiInfo } from "../../state/types";
import { PageTitle } from "../PageTitle";
import { fetchLatestRelease, manualDownloadUrl, smapiInstallerUrl } from "./github";
import { StatusBlock } from "./StatusBlock";
import "./smapi.css";

export interface SmapiViewProps {
  onLog: LogFn;
}

type InstallResult = { kind: "success" | "error"; message: string };

const NOT_INSTALLED: SmapiInfo = { installed: false, version: null, path: null };

function InstallProgress({ progress }: { progress: number | null }) {
  const done = progress === 100;
  return (
    <div className="smapi-install-progress">
      <p className="smapi-text">{done ? "Installing…" : "Downloading…"}</p>
      <div className="sdv-progress-track" role="progressbar" aria-label="SMAPI download">
        <div className={done ? "sdv-progress-fill smapi-fill-full" : "sdv-progress-fill sdv-progress-indeterminate"} />
      </div>
    </div>
  );
}

/** SMAPI in the game: what is installed, what GitHub has, and installing or updating it. */
export function SmapiView({ onLog }: SmapiViewProps) {
  const [settings, setSettings] = useState<ShellSettings | null>(null);
  const [info, setInfo] = useState<SmapiInfo | null>(null);
  const [detecting, setDetecting] = useState(false);
  const [latest, setLatest] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [result, setResult] = useState<InstallResult | null>(null);
  const logRef = useRef(onLog);
  logRef.current = onLog;
  const settingsRef = useRef<Promise<ShellSettings> | null>(null);

  const settingsOnce = useCallback(() => {
    settingsRef.current ??= shellSettings().catch(() => DEFAULT_SHELL_SETTINGS);
    return settingsRef.current;
  }, []);

  const detect = useCallback(async () => {
    setDetecting(true);
    try {
      const found = await invoke("detect_smapi");
      setInfo(found);
      logRef.current(found.installed ? `SMAPI detected: v${found.version ?? "unknown"}.` : "SMAPI not detected.");
    } catch {
      setInfo(NOT_INSTALLED);
      logRef.current("SMAPI detection failed.");
    } finally {
      setDetecting(false);
    }
  }, []);

  const checkLatest = useCallback(async () => {
    setChecking(true);
    try {
      const release = await fetchLatestRelease(await settingsOnce());
      if (release.kind === "version") {
        setLatest(release.version);
        logRef.current(`Latest SMAPI version: ${release.version}.`);
      } else if (release.kind === "status") {
        logRef.current(`Could not fetch latest SMAPI version (HTTP ${release.status}).`);
      }
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : String(failure);
      logRef.current(`Could not fetch latest SMAPI version: ${message}`);
    } finally {
      setChecking(false);
    }
  }, [settingsOnce]);

  const recheck = useCallback(() => {
    void detect();
    void checkLatest();
  }, [detect, checkLatest]);

  useEffect(() => {
    void settingsOnce().then(setSettings);
    recheck();
  }, [settingsOnce, recheck]);

  async function install(version: string) {
    setInstalling(true);
    setProgress(0);
    setResult(null);
    onLog(`Downloading SMAPI v${version}…`);
    let stop: UnlistenFn | null = null;
    try {
      stop = await listen<DownloadProgress>("download-progress", (event) => {
        if (event.hash === "smapi") setProgress(event.pct);
      });
      await invoke("download_and_install_smapi", { url: smapiInstallerUrl(version, await settingsOnce()) });
      setResult({ kind: "success", message: `SMAPI ${version} installed successfully!` });
      onLog(`✅ SMAPI v${version} installed successfully.`);
      await detect();
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : String(failure);
      setResult({ kind: "error", message });
      onLog(`❌ SMAPI installation failed: ${message}`);
    } finally {
      stop?.();
      setInstalling(false);
      setProgress(null);
    }
  }

  const busy = detecting || checking;
  return (
    <div>
      <PageTitle icon="⚙️" title="SMAPI Status" />
      <section className="sdv-card smapi-card" aria-label="SMAPI Detection">
        <div className="smapi-card-header">
          <h3 className="smapi-card-title">SMAPI Detection</h3>
          <button type="button" className="sdv-btn" disabled={busy || installing} onClick={recheck}>
            {busy ? "Checking…" : "↻ Re-check"}
          </button>
        </div>
        {installing && <InstallProgress progress={progress} />}
        {result !== null && !installing && (
          <div className={result.kind === "success" ? "sdv-success" : "sdv-error"}>
            <span className="emoji">{result.kind === "success" ? "✅" : "❌"}</span> {result.message}
          </div>
        )}
        <StatusBlock
          info={info}
          latest={latest}
          installing={installing}
          manualUrl={manualDownloadUrl(settings ?? DEFAULT_SHELL_SETTINGS)}
          onInstall={() => {
            if (latest !== null) void install(latest);
          }}
        />
      </section>
      <section className="sdv-card smapi-card smapi-about" aria-label="About SMAPI">
        <h3 className="smapi-card-title">About SMAPI</h3>
        <p className="smapi-text">
          SMAPI (Stardew Modding API) is the mod loader required to run mods in Stardew Valley. It must be installed in
          your Stardew Valley game directory.
        </p>
        <p className="smapi-text">
          After installing SMAPI, use the SMAPI launcher instead of the base game executable to load your mods.
        </p>
      </section>
    </div>
  );
}
