import { useCallback, useEffect, useRef, useState } from "react";
import { DEFAULT_SHELL_SETTINGS, DOWNLOAD_CANCELLED, invoke, listen, shellSettings, type ShellSettings, type UnlistenFn } from "../../bridge";
import { withExplanation } from "../../errors/explainFailure";
import type { LogFn } from "../../state/operations";
import type { DownloadProgress, SmapiInfo } from "../../state/types";
import { PageTitle } from "../PageTitle";
import { fetchLatestRelease, manualDownloadUrl, smapiInstallerUrl } from "./github";
import {
  ASKING_GITHUB,
  GAME_NOT_FOUND,
  gameFound,
  githubRefused,
  githubUnreachable,
  githubUnreadable,
  NO_RELEASE_VERSION,
} from "./installBlockers";
import { StatusBlock } from "./StatusBlock";
import "./smapi.css";

export interface SmapiViewProps {
  onLog: LogFn;
  /** The state bridge's detection: logs its result and keeps the tab's badge up to date. */
  onDetectSmapi: () => Promise<SmapiInfo>;
}

type InstallResult = { kind: "success" | "error"; message: string };

function InstallProgress({ progress, onCancel }: { progress: number | null; onCancel: () => void }) {
  const done = progress === 100;
  return (
    <div className="smapi-install-progress">
      <div className="smapi-install-progress-row">
        <p className="smapi-text">{done ? "Installing…" : "Downloading…"}</p>
        {!done && (
          <button type="button" className="sdv-btn-secondary smapi-cancel" onClick={onCancel}>
            ✖ Cancel
          </button>
        )}
      </div>
      <div className="sdv-progress-track" role="progressbar" aria-label="SMAPI download">
        <div className={done ? "sdv-progress-fill smapi-fill-full" : "sdv-progress-fill sdv-progress-indeterminate"} />
      </div>
    </div>
  );
}

/** SMAPI in the game: what is installed, what GitHub has, and installing or updating it. */
export function SmapiView({ onLog, onDetectSmapi }: SmapiViewProps) {
  const [settings, setSettings] = useState<ShellSettings | null>(null);
  const [info, setInfo] = useState<SmapiInfo | null>(null);
  const [detecting, setDetecting] = useState(false);
  const [latest, setLatest] = useState<string | null>(null);
  /** Why the last latest-release check gave no version; null after a check that gave one. */
  const [latestProblem, setLatestProblem] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  /** Whether the game folder was found; null while unknown. */
  const [game, setGame] = useState<boolean | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [result, setResult] = useState<InstallResult | null>(null);
  const stopper = useRef<AbortController | null>(null);
  const logRef = useRef(onLog);
  logRef.current = onLog;
  const detectRef = useRef(onDetectSmapi);
  detectRef.current = onDetectSmapi;
  const settingsRef = useRef<Promise<ShellSettings> | null>(null);

  const settingsOnce = useCallback(() => {
    settingsRef.current ??= shellSettings().catch(() => DEFAULT_SHELL_SETTINGS);
    return settingsRef.current;
  }, []);

  /** SMAPI, and the game folder it would be installed into, at the same time. */
  const detect = useCallback(async () => {
    setDetecting(true);
    const [found, folder] = await Promise.all([detectRef.current(), gameFound()]);
    setInfo(found);
    setGame(folder);
    setDetecting(false);
  }, []);

  const checkLatest = useCallback(async () => {
    setChecking(true);
    try {
      const release = await fetchLatestRelease(await settingsOnce());
      if (release.kind === "version") {
        setLatest(release.version);
        setLatestProblem(null);
        logRef.current(`Latest SMAPI version: ${release.version}.`);
      } else if (release.kind === "status") {
        setLatestProblem(githubRefused(release.status));
        logRef.current(`Could not fetch latest SMAPI version (HTTP ${release.status}).`);
      } else {
        setLatestProblem(NO_RELEASE_VERSION);
      }
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : String(failure);
      // The shell's request failures are plain texts; an answer that is not JSON is a SyntaxError.
      setLatestProblem(failure instanceof SyntaxError ? githubUnreadable(message) : githubUnreachable(message));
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
    // The game may have gone since the view looked: nothing is downloaded without it.
    const folder = await gameFound();
    if (folder === false) {
      setGame(false);
      onLog(`⚠️ ${GAME_NOT_FOUND}`);
      return;
    }
    setInstalling(true);
    setProgress(0);
    setResult(null);
    onLog(`Downloading SMAPI v${version}…`);
    let stop: UnlistenFn | null = null;
    const cancelling = new AbortController();
    stopper.current = cancelling;
    try {
      stop = await listen<DownloadProgress>("download-progress", (event) => {
        if (event.hash === "smapi") setProgress(event.pct);
      });
      const url = smapiInstallerUrl(version, await settingsOnce());
      await invoke("download_and_install_smapi", { url }, { signal: cancelling.signal });
      setResult({ kind: "success", message: `SMAPI ${version} installed successfully!` });
      onLog(`✅ SMAPI v${version} installed successfully.`);
      await detect();
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : String(failure);
      if (cancelling.signal.aborted && message === DOWNLOAD_CANCELLED) {
        onLog(`⏹ Download of SMAPI v${version} cancelled.`);
      } else {
        setResult({ kind: "error", message: withExplanation(message, "smapi") });
        onLog(`❌ SMAPI installation failed: ${withExplanation(message, "smapi")}`);
      }
    } finally {
      stopper.current = null;
      stop?.();
      setInstalling(false);
      setProgress(null);
    }
  }

  const busy = detecting || checking;
  // What keeps the install and update buttons from being used, each said in the block.
  const blockers = [
    ...(game === false ? [GAME_NOT_FOUND] : []),
    ...(latest === null && latestProblem !== null ? [latestProblem] : []),
    ...(latest === null && latestProblem === null && checking ? [ASKING_GITHUB] : []),
  ];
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
        {installing && <InstallProgress progress={progress} onCancel={() => stopper.current?.abort()} />}
        {result !== null && !installing && (
          <div className={result.kind === "success" ? "sdv-success" : "sdv-error"}>
            <span className="emoji">{result.kind === "success" ? "✅" : "❌"}</span> {result.message}
          </div>
        )}
        <StatusBlock
          info={info}
          latest={latest}
          installing={installing}
          blockers={blockers}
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
