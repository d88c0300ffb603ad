// What an import will do, worked out before it creates anything: each mod of the file is copied
// from another profile that holds the same file, downloaded from the catalogue, or missing.
import { formatSize, type CatalogueEntry } from "../../catalogue";
import type { ModRef, Profile, ProfileConfig } from "../../state/types";
import { failureTexts } from "../failureText";
import { chosenPath, parseConfigFile } from "./configFile";
import type { ImportOutcome } from "./importConfig";

export type PlannedSource = "copied" | "downloaded" | "missing";

export interface PlannedMod {
  mod: ModRef;
  source: PlannedSource;
  /** "copied": the profile that holds the same file. */
  from?: string;
  /** "downloaded": the file's size on the catalogue. */
  size?: number;
}

export interface ImportPlan {
  /** The file as read, imported as it is by "Import". */
  config: ProfileConfig;
  mods: PlannedMod[];
  /** Why the catalogue could not be asked, when it could not; its mods then count as missing. */
  catalogueError?: string;
}

function heldBy(profiles: readonly Profile[]): Map<string, string> {
  const held = new Map<string, string>();
  for (const profile of profiles) for (const mod of profile.mods) if (!held.has(mod.hash)) held.set(mod.hash, profile.name);
  return held;
}

/** The hashes of `config`'s mods that no profile holds: those the catalogue is asked about. */
export function hashesToAsk(config: ProfileConfig, profiles: readonly Profile[]): string[] {
  const held = heldBy(profiles);
  return [...new Set((config.mods as ModRef[]).map((m) => m.hash).filter((hash) => !held.has(hash)))];
}

/** Each mod of `config` by where it will come from: another profile first, then the catalogue. */
export function planMods(config: ProfileConfig, profiles: readonly Profile[], listing: readonly CatalogueEntry[]): PlannedMod[] {
  const held = heldBy(profiles);
  const listed = new Map<string, CatalogueEntry>();
  for (const entry of listing) if (!listed.has(entry.hash)) listed.set(entry.hash, entry);
  return (config.mods as ModRef[]).map((mod) => {
    const from = held.get(mod.hash);
    if (from !== undefined) return { mod, source: "copied", from };
    const entry = listed.get(mod.hash);
    if (entry) return { mod, source: "downloaded", size: entry.size };
    return { mod, source: "missing" };
  });
}

/** "4 mods: 1 copied, 2 downloaded (3.5 KB), 1 missing"; the clauses of zero counts are left out. */
export function planTotals(mods: readonly PlannedMod[]): string {
  const count = (source: PlannedSource) => mods.filter((m) => m.source === source).length;
  const bytes = mods.reduce((sum, m) => sum + (m.source === "downloaded" ? (m.size ?? 0) : 0), 0);
  const clauses: string[] = [];
  if (count("copied") > 0) clauses.push(`${count("copied")} copied`);
  if (count("downloaded") > 0) clauses.push(`${count("downloaded")} downloaded (${formatSize(bytes)})`);
  if (count("missing") > 0) clauses.push(`${count("missing")} missing`);
  const total = `${mods.length} mod${mods.length === 1 ? "" : "s"}`;
  return clauses.length === 0 ? total : `${total}: ${clauses.join(", ")}`;
}

/** How one planned mod reads in the plan's list. */
export function plannedModText({ mod, source, from, size }: PlannedMod): string {
  const label = `${mod.name} v${mod.version}`;
  if (source === "copied") return `${label} — copied from "${from ?? ""}"`;
  if (source === "downloaded") return `${label} — downloaded, ${formatSize(size ?? 0)}`;
  return `${label} — missing: not on the catalogue`;
}

export interface PlanSteps {
  chooseFile(): Promise<unknown>;
  readFile(path: string): Promise<string>;
  /** The catalogue's entries of these hashes (those it knows). */
  entries(hashes: readonly string[]): Promise<readonly CatalogueEntry[]>;
  /** The profiles as they are now. */
  profiles(): Profile[];
  log(message: string): void;
  showProgress(text: string): void;
}

/**
 * Chooses and reads the file and works out its plan; nothing is created. Resolves with the plan, or
 * with the outcome the card shows when there is none (a cancelled dialog, a file that cannot be
 * read or is not a profile file). Never rejects.
 */
export async function prepareImport(steps: PlanSteps): Promise<ImportPlan | ImportOutcome> {
  try {
    const path = chosenPath(await steps.chooseFile());
    if (path === null) {
      steps.log("Import cancelled.");
      return { result: "Import cancelled.", items: [] };
    }
    steps.log(`Reading config file: ${path}`);
    const config = parseConfigFile(await steps.readFile(path));
    steps.showProgress("Checking the catalogue…");
    let listing: readonly CatalogueEntry[] = [];
    let catalogueError: string | undefined;
    const profiles = steps.profiles();
    const asked = hashesToAsk(config, profiles);
    try {
      if (asked.length > 0) listing = await steps.entries(asked);
    } catch (failure) {
      catalogueError = failureTexts(failure, "Failed to connect to backend.").shown;
    }
    const mods = planMods(config, profiles, listing);
    return catalogueError === undefined ? { config, mods } : { config, mods, catalogueError };
  } catch (failure) {
    const { shown, logged } = failureTexts(failure, "Import failed.");
    steps.log(`❌ Import failed: ${logged}`);
    return { result: `❌ ${shown}`, items: [] };
  }
}

export function isPlan(value: ImportPlan | ImportOutcome): value is ImportPlan {
  return "config" in value;
}
