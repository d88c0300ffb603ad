// In-memory stand-ins for the backend commands the page calls, close enough to the real
// ones that a view sees the same results and the same failure texts. The handlers are keyed and
// typed by the page's command map, so each one takes its command's arguments and gives its reply.
import type { CommandArgs, CommandName, CommandReply } from "../bridge";
import type { AppState, Profile, ProfileEntry, SmapiInfo } from "../state/types";

export interface FakeWorld {
  state: AppState;
  smapi: SmapiInfo;
  /** The game's folder, or null when the game is not installed. */
  gameFolder: string | null;
  files: Map<string, string>;
  /** Plain mod files in profile folders, "{profileId}/{fileName}" to their hash; unpacked folders are not listed. */
  modFiles: Map<string, string>;
  /** The size in bytes of every top-level entry of the profiles' Mods folders, "{profileId}/{fileName}". */
  entrySizes: Map<string, number>;
  /** Percentages sent as "download-progress" by each download, before it answers. */
  downloadProgress: number[];
  emit(event: string, payload: unknown): void;
  newId(): string;
}

/** Parsed JSON arguments or options, before they are known to belong to a command. */
export type Args = Record<string, unknown>;
/** Answers one call of `K`; throw a string to fail it. */
export type CommandHandler<K extends CommandName> = (
  args: CommandArgs<K>,
  world: FakeWorld,
) => CommandReply<K> | Promise<CommandReply<K>>;
export type FakeCommands = { [K in CommandName]: CommandHandler<K> };

function findProfile(state: AppState, id: string): Profile {
  const profile = state.profiles.find((p) => p.id === id);
  if (!profile) throw `Profile '${id}' not found`;
  return profile;
}

/** What a downloaded mod's entry weighs in the fake's profile folders. */
export const FAKE_ENTRY_SIZE = 4096;

function listContents(w: FakeWorld, profile: Profile): ProfileEntry[] {
  const prefix = `${profile.id}/`;
  const recorded = new Set(profile.mods.map((m) => m.file_name));
  const mods = profile.mods.map((mod) => ({
    file_name: mod.file_name,
    size: w.entrySizes.get(prefix + mod.file_name) ?? null,
    mod: copy(mod),
  }));
  const others = [...w.entrySizes]
    .filter(([key]) => key.startsWith(prefix) && !recorded.has(key.slice(prefix.length)))
    .map(([key, size]) => ({ file_name: key.slice(prefix.length), size, mod: null }))
    .sort((a, b) => (a.file_name < b.file_name ? -1 : a.file_name > b.file_name ? 1 : 0));
  return [...mods, ...others];
}

function forgetEntry(w: FakeWorld, profileId: string, fileName: string): void {
  w.entrySizes.delete(`${profileId}/${fileName}`);
  w.modFiles.delete(`${profileId}/${fileName}`);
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

export const FAKE_COMMANDS: FakeCommands = {
  load_profiles: (_args, w) => copy(w.state),
  save_state_cmd: (args, w) => {
    w.state = copy(args.state);
    return null;
  },
  create_profile: (args, w) => {
    w.state.profiles.push({ id: w.newId(), name: args.name, mods: [] });
    return copy(w.state);
  },
  rename_profile: (args, w) => {
    findProfile(w.state, args.profileId).name = args.newName;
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
      parsed = JSON.parse(args.profileJson) as Profile;
    } catch (e) {
      throw `Failed to parse profile configuration: ${(e as Error).message}`;
    }
    w.state.profiles.push({ id: w.newId(), name: importedName(w.state.profiles, parsed.name), mods: parsed.mods });
    return copy(w.state);
  },
  read_config_file: (args, w) => {
    const text = w.files.get(args.path);
    if (text === undefined) throw "No such file or directory (os error 2)";
    return text;
  },
  write_config_file: (args, w) => {
    w.files.set(args.path, args.content);
    return null;
  },
  // As on disk: only a plain file whose digest is the expected hash counts; folders never do.
  is_mod_file_present: (args, w) => w.modFiles.get(`${args.profileId}/${args.fileName}`) === args.expectedHash,
  remove_mod_from_profile: (args, w) => {
    const profile = findProfile(w.state, args.profileId);
    for (const mod of profile.mods.filter((m) => m.hash === args.modHash)) forgetEntry(w, profile.id, mod.file_name);
    profile.mods = profile.mods.filter((m) => m.hash !== args.modHash);
    return copy(w.state);
  },
  list_profile_contents: (args, w) => listContents(w, findProfile(w.state, args.profileId)),
  remove_profile_entry: (args, w) => {
    const profile = findProfile(w.state, args.profileId);
    const key = `${profile.id}/${args.fileName}`;
    const recorded = profile.mods.some((m) => m.file_name === args.fileName);
    if (!recorded && !w.entrySizes.has(key)) throw "No such file or directory (os error 2)";
    forgetEntry(w, profile.id, args.fileName);
    profile.mods = profile.mods.filter((m) => m.file_name !== args.fileName);
    return copy(w.state);
  },
  download_mod_to_profile: (args, w) => {
    const profile = findProfile(w.state, args.profileId);
    const { modRef, fileName } = args;
    for (const pct of w.downloadProgress) w.emit("download-progress", { hash: modRef.hash, pct });
    const unpacked = /\.zip(_extracted)?$/i.test(fileName);
    if (!unpacked) w.modFiles.set(`${profile.id}/${fileName}`, modRef.hash);
    const recordedName = /\.zip$/i.test(fileName) ? `${fileName}_extracted` : fileName;
    w.entrySizes.set(`${profile.id}/${recordedName}`, FAKE_ENTRY_SIZE);
    if (!profile.mods.some((m) => m.hash === modRef.hash)) profile.mods.push({ ...copy(modRef), file_name: recordedName });
    return copy(w.state);
  },
  get_stardew_mods_dir: (_args, w) => (w.gameFolder === null ? null : `${w.gameFolder}/Mods`),
  detect_smapi: (_args, w) => copy(w.smapi),
  download_and_install_smapi: (_args, w) => {
    for (const pct of w.downloadProgress) w.emit("download-progress", { hash: "smapi", pct });
    // As the backend does: the whole archive is fetched before the game is looked for.
    if (w.gameFolder === null) throw "Could not determine the Stardew Valley installation path. Please ensure Stardew Valley is installed.";
    w.smapi = { installed: true, version: "4.1.10", path: "/Game/StardewModdingAPI" };
    return null;
  },
};
