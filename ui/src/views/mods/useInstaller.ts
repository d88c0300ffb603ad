import { useCallback, useEffect, useRef, useState } from "react";
import { dialogs } from "../../bridge";
import type { CatalogueClient, CatalogueEntry } from "../../catalogue";
import type { BridgeOperations, LogFn } from "../../state/operations";
import { DOWNLOADING, INSTALLED, type InstallProgress } from "./installProgress";
import { useLatest } from "./useLatest";

export const NO_TARGET_MESSAGE = "Please select or create a profile first.";

interface InstallerInputs {
  client: CatalogueClient;
  /** The target profile's id; the empty text means none. */
  targetId: string;
  onDownloadAndInstall: BridgeOperations["downloadAndInstallMod"];
  onLog: LogFn;
}

export interface Installer {
  installing: ReadonlySet<string>;
  progress: ReadonlyMap<string, InstallProgress>;
  install: (entry: CatalogueEntry) => void;
  /** Starts every entry at once, without a check of the target, and resolves when all have ended. */
  installAll: (entries: CatalogueEntry[]) => Promise<void>;
}

function withKey<K, V>(map: ReadonlyMap<K, V>, key: K, value: V): Map<K, V> {
  const next = new Map(map);
  next.set(key, value);
  return next;
}

/** The native message dialog, not awaited: the view goes on while it is open. */
export function tellNoTarget() {
  dialogs.message(NO_TARGET_MESSAGE).catch(() => {});
}

/** Installations from the catalogue into the target profile, with per-mod progress records. */
export function useInstaller(inputs: InstallerInputs): Installer {
  const latest = useLatest(inputs);
  const [installing, setInstalling] = useState<ReadonlySet<string>>(new Set());
  const [progress, setProgress] = useState<ReadonlyMap<string, InstallProgress>>(new Map());
  // Read synchronously, so a hash that is installing is never started a second time.
  const running = useRef(new Set<string>());

  const record = useCallback((hash: string, text: string, pct: number) => {
    setProgress((map) => {
      const old = map.get(hash);
      return old && old.text === text && old.pct === pct ? map : withKey(map, hash, { text, pct });
    });
  }, []);

  // Progress arrives once per received chunk from every download of a batch: the latest
  // percentage of each mod is shown once per frame rather than rendered event by event.
  const pendingPct = useRef(new Map<string, number>());
  const frame = useRef<number | null>(null);
  const flushProgress = useCallback(() => {
    frame.current = null;
    const pending = pendingPct.current;
    pendingPct.current = new Map();
    if (pending.size === 0) return;
    setProgress((map) => {
      let next: Map<string, InstallProgress> | null = null;
      for (const [hash, pct] of pending) {
        const old = map.get(hash);
        // A record that has moved on (installed or failed) keeps its final text.
        if (!old || old.text !== DOWNLOADING || old.pct === pct) continue;
        next ??= new Map(map);
        next.set(hash, { text: DOWNLOADING, pct });
      }
      return next ?? map;
    });
  }, []);
  const reportPct = useCallback(
    (hash: string, pct: number) => {
      pendingPct.current.set(hash, pct);
      frame.current ??= requestAnimationFrame(flushProgress);
    },
    [flushProgress],
  );
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  const installOne = useCallback(
    async (entry: CatalogueEntry, targetId: string) => {
      const { client, onDownloadAndInstall, onLog } = latest.current;
      const { name, version, hash, fileName } = entry;
      if (running.current.has(hash)) return;
      running.current.add(hash);
      setInstalling(new Set(running.current));
      record(hash, DOWNLOADING, 0);
      onLog(`Downloading ${name} v${version}…`);
      try {
        const modRef = { name, version, hash, file_name: fileName };
        await onDownloadAndInstall(targetId, client.getDownloadUrl(hash), fileName, modRef, (pct) => reportPct(hash, pct));
        pendingPct.current.delete(hash);
        record(hash, INSTALLED, 100);
        latest.current.onLog(`✅ ${name} v${version} installed.`);
      } catch (failure) {
        // Backend failures are plain texts: shown as they are.
        const message = failure instanceof Error ? failure.message : String(failure);
        pendingPct.current.delete(hash);
        record(hash, `❌ ${message}`, 0);
        latest.current.onLog(`❌ Failed to install ${name}: ${message}`);
      } finally {
        running.current.delete(hash);
        setInstalling(new Set(running.current));
      }
    },
    [latest, record, reportPct],
  );

  const install = useCallback(
    (entry: CatalogueEntry) => {
      const { targetId } = latest.current;
      if (targetId === "") return tellNoTarget();
      void installOne(entry, targetId);
    },
    [latest, installOne],
  );

  const installAll = useCallback(
    async (entries: CatalogueEntry[]) => {
      const { targetId } = latest.current;
      // One failure neither stops nor undoes the others: installOne never rejects.
      await Promise.all(entries.map((entry) => installOne(entry, targetId)));
    },
    [latest, installOne],
  );

  return { installing, progress, install, installAll };
}
