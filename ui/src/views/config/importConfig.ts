// Importing a shared profile file: the profile is created by the backend, then every mod it lists
// is checked and, when missing, fetched from the catalogue, one after another. Mods that could not
// be installed are then left out of the profile, so that it lists only what it holds; a retry
// tries those again, and only those.
import type { ProgressCallback } from "../../state/downloadModWithProgress";
import type { AppState, ModRef, Profile, ProfileConfig } from "../../state/types";
import { withExplanation } from "../../errors/explainFailure";
import { failureTexts } from "../failureText";

export type ImportItemStatus = "downloaded" | "skipped" | "error" | "unavailable";

export interface ImportItemResult {
  name: string;
  version: string;
  status: ImportItemStatus;
  /** Only for "error": what went wrong. */
  error?: string;
  /** The mod as the file listed it; what a retry installs. */
  mod?: ModRef;
}

const failed = (item: ImportItemResult) => item.status === "error" || item.status === "unavailable";

/** The backend's text for a download the catalogue does not hold. */
export const NOT_ON_CATALOGUE_FAILURE = "Download failed with status: 404 Not Found";

export interface ImportSteps {
  /** The ids of the profiles as they are now. */
  profileIds(): string[];
  chooseFile(): Promise<unknown>;
  readFile(path: string): Promise<string>;
  importProfile(config: ProfileConfig): Promise<AppState>;
  isModPresent(profileId: string, fileName: string, expectedHash: string): Promise<boolean>;
  downloadUrl(hash: string): string;
  download(profileId: string, url: string, fileName: string, mod: ModRef, onProgress: ProgressCallback): Promise<unknown>;
  /** Takes a mod that could not be installed off the profile's list. */
  leaveOut(profileId: string, hash: string): Promise<unknown>;
  log(message: string): void;
  showProgress(text: string): void;
}

export interface ImportOutcome {
  result: string;
  items: ImportItemResult[];
  /** The profile the import made, once it exists. */
  profile?: { id: string; name: string };
}

/** The summary line: its clauses appear only for counts above zero, in this order. */
export function importSummary(profileName: string, items: ImportItemResult[]): string {
  const count = (...statuses: ImportItemStatus[]) => items.filter((i) => statuses.includes(i.status)).length;
  const downloaded = count("downloaded");
  const skipped = count("skipped");
  const failed = count("error", "unavailable");
  let summary = `✅ Profile "${profileName}" imported.`;
  if (downloaded > 0) summary += ` ${downloaded} mod(s) downloaded.`;
  if (skipped > 0) summary += ` ${skipped} already installed.`;
  if (failed > 0) summary += ` ⚠️ ${failed} mod(s) could not be installed.`;
  return summary;
}

function findImported(state: AppState, knownIds: string[]): Profile {
  const known = new Set(knownIds);
  const imported = state.profiles.find((p) => !known.has(p.id));
  if (!imported) throw new Error("Failed to locate the imported profile in the updated state.");
  return imported;
}

async function installMod(
  steps: ImportSteps,
  profileId: string,
  mod: ModRef,
  position: string,
): Promise<ImportItemResult> {
  const label = `${mod.name} v${mod.version}`;
  const item = { name: mod.name, version: mod.version, mod };
  // A failing presence check is not caught here: it ends the whole import.
  if (await steps.isModPresent(profileId, mod.file_name, mod.hash)) {
    steps.log(`⏭️ ${label} — already installed, skipped.`);
    return { ...item, status: "skipped" };
  }
  steps.log(`Downloading ${label}… (${position})`);
  try {
    await steps.download(profileId, steps.downloadUrl(mod.hash), mod.file_name, mod, (pct) =>
      steps.showProgress(`Downloading ${label}… ${pct}% (${position})`),
    );
    steps.log(`✅ ${label} downloaded and installed.`);
    return { ...item, status: "downloaded" };
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure);
    steps.log(`❌ ${label} failed: ${withExplanation(message, "mod")}`);
    if (message === NOT_ON_CATALOGUE_FAILURE) return { ...item, status: "unavailable" };
    return { ...item, status: "error", error: message };
  }
}

async function leaveOutFailed(steps: ImportSteps, profileId: string, items: ImportItemResult[]): Promise<void> {
  const left = items.filter(failed);
  for (const item of left) if (item.mod) await steps.leaveOut(profileId, item.mod.hash);
  if (left.length > 0) steps.log(`${left.length} mod(s) that could not be installed were left out of the profile.`);
}

/** Whether an import's outcome has mods that a retry would try again. */
export function hasFailures(outcome: ImportOutcome): boolean {
  return outcome.profile !== undefined && outcome.items.some((item) => failed(item) && item.mod !== undefined);
}

/**
 * Tries again, one after another, only the mods of `outcome` that could not be installed, into the
 * profile the import made; the others keep their results. Never throws, like importConfig.
 */
export async function retryFailed(steps: ImportSteps, outcome: ImportOutcome): Promise<ImportOutcome> {
  const profile = outcome.profile;
  if (!profile) return outcome;
  const retried = outcome.items.filter((item) => failed(item) && item.mod);
  steps.log(`Retrying ${retried.length} mod(s) for profile "${profile.name}"…`);
  try {
    const items = [...outcome.items];
    for (const [index, item] of retried.entries()) {
      const mod = item.mod!;
      steps.showProgress(`Processing mod ${index + 1} of ${retried.length}: ${mod.name} v${mod.version}…`);
      items[items.indexOf(item)] = await installMod(steps, profile.id, mod, `${index + 1}/${retried.length}`);
    }
    await leaveOutFailed(
      steps,
      profile.id,
      items.filter((item) => retried.some((r) => r.mod === item.mod)),
    );
    const summary = importSummary(profile.name, items);
    steps.log(summary);
    return { result: summary, items, profile };
  } catch (failure) {
    const { shown, logged } = failureTexts(failure, "Retry failed.");
    steps.log(`❌ Retry failed: ${logged}`);
    return { ...outcome, result: `❌ ${shown}` };
  }
}

/**
 * Imports a file already read and planned (importPlan.ts): creates the profile, then fetches its
 * mods one after another, and returns what the card shows. Never throws: a failure before the mods
 * are processed, or of a presence check, becomes "❌ {message}" (an error object's own message,
 * "Import failed." for a backend's plain text).
 */
export async function carryOutImport(steps: ImportSteps, config: ProfileConfig): Promise<ImportOutcome> {
  try {
    const knownIds = steps.profileIds();
    steps.showProgress("Saving profile…");
    const imported = findImported(await steps.importProfile(config), knownIds);
    const mods = imported.mods;
    steps.log(`Profile "${imported.name}" created. Processing ${mods.length} mod(s)…`);
    if (mods.length === 0) return { result: `✅ Profile "${imported.name}" imported with no mods.`, items: [] };

    const items: ImportItemResult[] = [];
    for (const [index, mod] of mods.entries()) {
      const position = `${index + 1}/${mods.length}`;
      steps.showProgress(`Processing mod ${index + 1} of ${mods.length}: ${mod.name} v${mod.version}…`);
      items.push(await installMod(steps, imported.id, mod, position));
    }
    const profile = { id: imported.id, name: imported.name };
    await leaveOutFailed(steps, profile.id, items);
    const summary = importSummary(imported.name, items);
    steps.log(summary);
    return { result: summary, items, profile };
  } catch (failure) {
    const { shown, logged } = failureTexts(failure, "Import failed.");
    steps.log(`❌ Import failed: ${logged}`);
    return { result: `❌ ${shown}`, items: [] };
  }
}
