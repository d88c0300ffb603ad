import { invoke, type CommandArgs, type CommandName, type CommandReply } from "../bridge";
import { downloadModWithProgress, type ProgressCallback } from "./downloadModWithProgress";
import type { AppState, ModRef, ProfileConfig, ProfileEntry } from "./types";

export type LogFn = (message: string) => void;

/** Where the operations read and replace the page's copy of the state. */
export interface StateStore {
  get(): AppState;
  set(next: AppState): void;
}

export interface BridgeOperations {
  createProfile(name: string): Promise<AppState>;
  renameProfile(profileId: string, newName: string): Promise<AppState>;
  deleteProfile(profileId: string): Promise<AppState>;
  switchProfile(profileId: string): Promise<AppState>;
  downloadAndInstallMod(
    profileId: string,
    url: string,
    fileName: string,
    modRef: ModRef,
    onProgress?: ProgressCallback,
    signal?: AbortSignal,
  ): Promise<AppState>;
  removeMod(profileId: string, modHash: string): Promise<AppState>;
  /** removeMod without its console lines, for a caller that reports in its own words. */
  removeModQuietly(profileId: string, modHash: string): Promise<AppState>;
  /**
   * Removes one entry of a profile's Mods folder, crash-safely and mirrored into the game when the
   * profile is active: a catalogue mod by its hash (it leaves the state too), anything else by name.
   */
  removeProfileEntry(profileId: string, entry: ProfileEntry): Promise<AppState>;
  /** Resolves with the new state as well: the caller needs to find the profile the import created. */
  importProfile(config: ProfileConfig): Promise<AppState>;
  setBackendUrl(url: string): Promise<void>;
}

/** The name the backend gives the profile that keeps a Mods folder it did not make (a number may follow). */
export const FOUND_MODS_PROFILE_NAME = "Mods found in the game folder";

/** The commands that answer with the whole new state. */
type StateCommand = { [K in CommandName]: CommandReply<K> extends AppState ? K : never }[CommandName];

/** How a Mods folder entry is named to the player: a catalogue mod by name and version, anything else by its file name. */
export function entryLabel(entry: ProfileEntry): string {
  return entry.mod ? `${entry.mod.name} v${entry.mod.version}` : `"${entry.file_name}"`;
}

/** The text of a failure: the backend's plain text, or an error object's message. */
export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/**
 * Every change to profiles and mods: log the opening line, run one backend command, and on
 * success put its whole new state in place and log the closing line. A failure is passed on
 * untouched (the backend's plain text), leaves the state as it was and is logged by the caller.
 */
export function makeOperations(store: StateStore, log: LogFn): BridgeOperations {
  async function change<K extends StateCommand>(opening: string, command: K, args: CommandArgs<K>, closing: string) {
    log(opening);
    // A failure logs nothing here: the caller writes the one line, with the reason, in its own words.
    const next = await invoke(command, args);
    store.set(next);
    log(closing);
    return next;
  }

  return {
    createProfile: (name) =>
      change(`Creating profile "${name}"…`, "create_profile", { name }, `Profile "${name}" created.`),

    renameProfile: (profileId, newName) =>
      change(
        `Renaming profile to "${newName}"…`,
        "rename_profile",
        { profileId, newName },
        `Profile renamed to "${newName}".`,
      ),

    deleteProfile: (profileId) => change("Deleting profile…", "delete_profile", { profileId }, "Profile deleted."),

    switchProfile: async (profileId) => {
      const before = store.get().profiles;
      const name = before.find((p) => p.id === profileId)?.name ?? profileId;
      const next = await change(`Switching to profile "${name}"…`, "switch_profile", { profileId }, `Active profile: "${name}".`);
      // The first activation keeps a Mods folder the app did not make as a new profile.
      const known = new Set(before.map((p) => p.id));
      for (const kept of next.profiles.filter((p) => !known.has(p.id) && p.name.startsWith(FOUND_MODS_PROFILE_NAME)))
        log(`The game's Mods folder held mods of its own: they were kept as the profile "${kept.name}".`);
      return next;
    },

    downloadAndInstallMod: async (profileId, url, fileName, modRef, onProgress, signal) => {
      log(`Downloading ${modRef.name} v${modRef.version}…`);
      const next = await downloadModWithProgress(profileId, url, fileName, modRef, onProgress, signal);
      store.set(next);
      log(`Downloaded and installed ${modRef.name} v${modRef.version}.`);
      return next;
    },

    removeMod: (profileId, modHash) =>
      change("Removing mod…", "remove_mod_from_profile", { profileId, modHash }, "Mod removed."),

    removeProfileEntry: (profileId, entry) => {
      const label = entryLabel(entry);
      const profile = store.get().profiles.find((p) => p.id === profileId)?.name ?? profileId;
      const opening = `Removing ${label} from profile "${profile}"…`;
      const closing = `${label} removed from profile "${profile}".`;
      return entry.mod
        ? change(opening, "remove_mod_from_profile", { profileId, modHash: entry.mod.hash }, closing)
        : change(opening, "remove_profile_entry", { profileId, fileName: entry.file_name }, closing);
    },

    removeModQuietly: async (profileId, modHash) => {
      const next = await invoke("remove_mod_from_profile", { profileId, modHash });
      store.set(next);
      return next;
    },

    importProfile: (config) =>
      change(
        `Importing profile "${config.name}"…`,
        "import_profile",
        { profileJson: JSON.stringify(config) },
        `Profile "${config.name}" imported.`,
      ),

    setBackendUrl: async (url) => {
      // The page keeps the new address even when storing it fails.
      const next = { ...store.get(), backend_url: url };
      log(`Backend URL updated to ${url}.`);
      store.set(next);
      await invoke("save_state_cmd", { state: next });
    },
  };
}
