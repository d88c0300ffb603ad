import { invoke } from "../bridge";
import { DEFAULT_STATE, findActiveProfile } from "./defaults";
import type { LogFn, StateStore } from "./operations";
import type { SmapiInfo } from "./types";

export const SMAPI_UNKNOWN: SmapiInfo = { installed: false, version: null, path: null };

export interface StartupTargets {
  store: StateStore;
  log: LogFn;
  onLoaded(): void;
  onSmapiInfo(info: SmapiInfo): void;
}

/** Loads the state and detects SMAPI at the same time; each result is handled as it arrives. */
export function startUp({ store, log, onLoaded, onSmapiInfo }: StartupTargets): Promise<void> {
  log("Loading profiles…");

  const profiles = invoke("load_profiles").then(
    (state) => {
      store.set(state);
      const active = findActiveProfile(state);
      log(`Loaded ${state.profiles.length} profile(s). Active: ${active ? active.name : "none"}.`);
    },
    () => {
      store.set(DEFAULT_STATE);
      log("Failed to load profiles — using defaults.");
    },
  );
  const loaded = profiles.then(onLoaded);

  const smapi = invoke("detect_smapi").then(
    (info) => {
      onSmapiInfo(info);
      log(info.installed ? `SMAPI detected: v${info.version ?? "unknown"}.` : "SMAPI not detected.");
    },
    () => {
      onSmapiInfo(SMAPI_UNKNOWN);
      log("SMAPI detection failed.");
    },
  );

  return Promise.all([loaded, smapi]).then(() => undefined);
}
