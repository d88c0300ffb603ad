// Why SMAPI cannot be installed from the view just now, as the status block says it.
import { invoke } from "../../bridge";

function cannotInstall(why: string): string {
  return `${why}, so SMAPI cannot be installed automatically.`;
}

export const GAME_NOT_FOUND = cannotInstall("Stardew Valley was not found in its default Steam location");

export const NO_RELEASE_VERSION = cannotInstall("GitHub's latest SMAPI release names no version");

/** Said while the latest-release query is still under way and no version is known yet. */
export const ASKING_GITHUB = "Asking GitHub for the latest SMAPI release…";

/** The latest-release query got no answer: the shell's or the network's reason. */
export function githubUnreachable(reason: string): string {
  return cannotInstall(`GitHub could not be reached (${reason})`);
}

export function githubRefused(status: number): string {
  return cannotInstall(`GitHub answered the latest-release query with HTTP ${status}`);
}

export function githubUnreadable(reason: string): string {
  return cannotInstall(`GitHub's answer about the latest release could not be read (${reason})`);
}

/** Whether the backend finds the game folder; null when it could not be asked. */
export async function gameFound(): Promise<boolean | null> {
  try {
    return (await invoke("get_stardew_mods_dir")) !== null;
  } catch {
    return null;
  }
}
