// The shared profile file as the view reads and names it. The backend checks the file again on
// import; this check only keeps a file of the wrong shape from creating a half-filled profile.
import type { FileFilter } from "../../bridge";
import type { ProfileConfig } from "../../state/types";

/** The one filter of both file dialogs. */
export const CONFIG_FILE_FILTERS: FileFilter[] = [{ name: "JSON Config", extensions: ["json"] }];

export const INVALID_CONFIG = "Invalid config file format.";

/** "{name}_mods.json", every run of whitespace in the name turned into one "_". */
export function exportFileName(profileName: string): string {
  return `${profileName.replace(/\s+/g, "_")}_mods.json`;
}

const MOD_MEMBERS = ["name", "version", "hash", "file_name"] as const;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isModRef(value: unknown): boolean {
  return isObject(value) && MOD_MEMBERS.every((member) => typeof value[member] === "string");
}

/**
 * Parses the file's text. A text that is not JSON throws the parser's own error; any other shape
 * than an object with a non-empty "name" and a "mods" list of mod references throws
 * "Invalid config file format.". The object comes back as read, members in file order.
 */
export function parseConfigFile(text: string): ProfileConfig {
  const parsed: unknown = JSON.parse(text);
  if (!isObject(parsed)) throw new Error(INVALID_CONFIG);
  const { name, mods } = parsed;
  if (typeof name !== "string" || name === "" || !Array.isArray(mods) || !mods.every(isModRef))
    throw new Error(INVALID_CONFIG);
  return parsed as ProfileConfig;
}

/** The first path an open dialog chose (it may answer with a list), or null when it was cancelled. */
export function chosenPath(answer: unknown): string | null {
  const first: unknown = Array.isArray(answer) ? answer[0] : answer;
  return typeof first === "string" && first !== "" ? first : null;
}
