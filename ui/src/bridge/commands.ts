// The backend commands the page calls: each one's argument keys, argument types and reply type.
// `invoke` and the tests' fake backend are typed by this map, so a renamed or missing argument or a
// reply used as the wrong record fails the type check. COMMAND_ARGS is also the runtime list that a
// test compares with the native command table (`wrenfoldctl commands --json`).
import type { AppState, ModRef, ProfileEntry, SmapiInfo } from "../state/types";

/** The type of each argument key; a key means the same thing in every command that takes it. */
export interface ArgTypes {
  state: AppState;
  name: string;
  profileId: string;
  newName: string;
  profileJson: string;
  path: string;
  content: string;
  fileName: string;
  expectedHash: string;
  modHash: string;
  modRef: ModRef;
  url: string;
}

/** What each command resolves with ("null" for the commands that only report success). */
export interface CommandReplies {
  load_profiles: AppState;
  save_state_cmd: null;
  create_profile: AppState;
  rename_profile: AppState;
  delete_profile: AppState;
  export_profile_config: string;
  import_profile: AppState;
  read_config_file: string;
  write_config_file: null;
  switch_profile: AppState;
  is_mod_file_present: boolean;
  remove_mod_from_profile: AppState;
  /** Every top-level entry of the profile's Mods folder: catalogue mods in the state's order, then the rest by name. */
  list_profile_contents: ProfileEntry[];
  /** Removes one top-level entry of the profile's Mods folder (and the mod from the state when it is one). */
  remove_profile_entry: AppState;
  download_mod_to_profile: AppState;
  /** The game's Mods folder, or null when the game is not found; nothing is created. */
  get_stardew_mods_dir: string | null;
  detect_smapi: SmapiInfo;
  download_and_install_smapi: null;
}

export type CommandName = keyof CommandReplies;

/** The argument keys of each command, in the backend's decoding order. */
export const COMMAND_ARGS = {
  load_profiles: [],
  save_state_cmd: ["state"],
  create_profile: ["name"],
  rename_profile: ["profileId", "newName"],
  delete_profile: ["profileId"],
  export_profile_config: ["profileId"],
  import_profile: ["profileJson"],
  read_config_file: ["path"],
  write_config_file: ["path", "content"],
  switch_profile: ["profileId"],
  is_mod_file_present: ["profileId", "fileName", "expectedHash"],
  remove_mod_from_profile: ["profileId", "modHash"],
  list_profile_contents: ["profileId"],
  remove_profile_entry: ["profileId", "fileName"],
  download_mod_to_profile: ["profileId", "url", "fileName", "modRef"],
  get_stardew_mods_dir: [],
  detect_smapi: [],
  download_and_install_smapi: ["url"],
} as const satisfies { readonly [K in CommandName]: readonly (keyof ArgTypes)[] };

type ArgKeys<K extends CommandName> = (typeof COMMAND_ARGS)[K][number];

/** The argument object of `K`: exactly its keys; no member at all for a command without arguments. */
export type CommandArgs<K extends CommandName> = [ArgKeys<K>] extends [never]
  ? Record<string, never>
  : { [P in ArgKeys<K>]: ArgTypes[P] };

export type CommandReply<K extends CommandName> = CommandReplies[K];

/** The commands that take no arguments, which `invoke` may call without an argument object. */
export type NoArgCommand = { [K in CommandName]: [ArgKeys<K>] extends [never] ? K : never }[CommandName];

export function isCommandName(name: string): name is CommandName {
  return Object.prototype.hasOwnProperty.call(COMMAND_ARGS, name);
}
