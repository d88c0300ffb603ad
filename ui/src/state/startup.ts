import { invoke } from "../bridge";
import { DEFAULT_STATE, findActiveProfile } from "./defaults";
import type { LogFn, StateStore } from "./operations";

export interface StartupTargets {
  store: StateStore;
  log: LogFn;
  onLoaded(): void;
  /** The bridge's SMAPI detection, which records and logs its own result. */
  detectSmapi(): Promise<unknown>;
}

/** Loads the state and detects SMAPI at the same time; each result is handled as it arrives. */
export function startUp({ store, log, onLoaded, detectSmapi }: StartupTargets): Promise<void> {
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

  return Promise.all([loaded, detectSmapi()]).then(() => undefined);
}
