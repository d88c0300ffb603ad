// In-memory stand-ins for the backend commands the page calls, close enough to the real
// ones that a view sees the same results and the same failure texts.
import type { AppState, ModRef, Profile, SmapiInfo } from "../state/types";

export interface FakeWorld {
  state: AppState;
  smapi: SmapiInfo;
  files: Map<string, string>;
  /** Plain mod files in profile folders, "{profileId}/{fileName}" to their hash; unpacked folders are not listed. */
  modFiles: Map<string, string>;
  /** Percentages sent as "download-progress" by each download, before it answers. */
  downloadProgress: number[];
  emit(event: string, payload: unknown): void;
  newId(): string;
}

export type Args = Record<string, unknown>;
export type CommandHandler = (args: Args, world: FakeWorld) => unknown;

function findProfile(state: AppState, id: unknown): Profile {
  const profile = state.profiles.find((p) => p.id === id);
  if (!profile) throw `Profile '${String(id)}' not found`;
  return profile;
}

function copy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function importedName(profiles: Profile[], name: string): string {
  const taken = (candidate: string) => profiles.some((p) => p.name === candidate);
  if (!taken(name)) return name;
  if (!taken(`${name} (Imported)`)) return `${name} (Imported)`;
  for (let n = 2; ; n++) if (!taken(`${name} (Imported ${n})`)) return `${name} (Imported ${n})`;
}

export const FAKE_COMMANDS: Record<string, CommandHandler> = {
  load_profiles: (_args, w) => copy(w.state),
  save_state_cmd: (args, w) => {
    w.state = copy(args.state as AppState);
    return null;
  },
  create_profile: (args, w) => {
    w.state.profiles.push({ id: w.newId(), name: String(args.name), mods: [] });
    return copy(w.state);
  },
  rename_profile: (args, w) => {
    findProfile(w.state, args.profileId).name = String(args.newName);
    return copy(w.state);
  },
  delete_profile: (args, w) => {
    w.state.profiles = w.state.profiles.filter((p) => p.id !== args.profileId);
    if (w.state.active_profile_id === args.profileId) w.state.active_profile_id = w.state.profiles[0]?.id ?? null;
    return copy(w.state);
  },
  switch_profile: (args, w) => {
    w.state.active_profile_id = findProfile(w.state, args.profileId).id;
    return copy(w.state);
  },
  export_profile_config: (args, w) => JSON.stringify(findProfile(w.state, args.profileId), null, 2),
  import_profile: (args, w) => {
    let parsed: Profile;
    try {
      parsed = JSON.parse(String(args.profileJson)) as Profile;
    } catch (e) {
      throw `Failed to parse profile configuration: ${(e as Error).message}`;
    }
    w.state.profiles.push({ id: w.newId(), name: importedName(w.state.profiles, parsed.name), mods: parsed.mods });
    return copy(w.state);
  },
  read_config_file: (args, w) => {
    const text = w.files.get(String(args.path));
    if (text === undefined) throw "No such file or directory (os error 2)";
    return text;
  },
  write_config_file: (args, w) => {
    w.files.set(String(args.path), String(args.content));
    return null;
  },
  // As on disk: only a plain file whose digest is the expected hash counts; folders never do.
  is_mod_file_present: (args, w) => w.modFiles.get(`${String(args.profileId)}/${String(args.fileName)}`) === args.expectedHash,
  remove_mod_from_profile: (args, w) => {
    const profile = findProfile(w.state, args.profileId);
    profile.mods = profile.mods.filter((m) => m.hash !== args.modHash);
    return copy(w.state);
  },
  download_mod_to_profile: (args, w) => {
    const profile = findProfile(w.state, args.profileId);
    const modRef = args.modRef as ModRef;
    for (const pct of w.downloadProgress) w.emit("download-progress", { hash: modRef.hash, pct });
    const fileName = String(args.fileName);
    const unpacked = /\.zip(_extracted)?$/i.test(fileName);
    if (!unpacked) w.modFiles.set(`${profile.id}/${fileName}`, modRef.hash);
    const recordedName = /\.zip$/i.test(fileName) ? `${fileName}_extracted` : fileName;
    if (!profile.mods.some((m) => m.hash === modRef.hash)) profile.mods.push({ ...copy(modRef), file_name: recordedName });
    return copy(w.state);
  },
  detect_smapi: (_args, w) => copy(w.smapi),
  download_and_install_smapi: (_args, w) => {
    for (const pct of w.downloadProgress) w.emit("download-progress", { hash: "smapi", pct });
    w.smapi = { installed: true, version: "4.1.10", path: "/Game/StardewModdingAPI" };
    return null;
  },
};
