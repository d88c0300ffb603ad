// The mods that other mods need: what installing a mod should bring along, what the catalogue
// cannot supply, and what a profile already lacks.
import type { CatalogueEntry, ModDependency } from "../catalogue";
import { compareVersions } from "../views/smapi/versions";
import { heldIdentity, idKey, nameKey, type CatalogueIndex } from "./catalogueIndex";
import type { ModUpdate } from "./updates";
import type { ModRef } from "./types";

/** A required mod that the catalogue does not offer (in a version that will do). */
export interface LackingDependency {
  /** The mod's name, when the catalogue knows the mod at all; its unique ID otherwise. */
  name: string;
  uniqueId: string;
}

export interface DependencyPlan {
  /** What to install first, each with the older copies in the profile it replaces. */
  install: ModUpdate[];
  lacking: LackingDependency[];
}

/** "Needs {name} ({uniqueId}), which the catalogue does not have". */
export function needsText({ name, uniqueId }: LackingDependency): string {
  return `Needs ${name} (${uniqueId}), which the catalogue does not have`;
}

const meets = (version: string, dependency: ModDependency) =>
  dependency.minVersion === undefined || compareVersions(version, dependency.minVersion) >= 0;

/**
 * The unique ID of each mod the profile holds, with its version: from the catalogue's entry of
 * the same file, or, for a file the catalogue no longer lists, from entries of the same name that
 * all name one unique ID.
 */
export function heldUniqueIds(mods: readonly ModRef[], index: CatalogueIndex): Array<{ uniqueId: string; mod: ModRef }> {
  const held: Array<{ uniqueId: string; mod: ModRef }> = [];
  for (const mod of mods) {
    let uniqueId = heldIdentity(mod, index).uniqueId;
    if (uniqueId === undefined && !index.byHash.has(mod.hash)) {
      const ids = new Set((index.byName.get(nameKey(mod.name)) ?? []).map((e) => e.uniqueId && idKey(e.uniqueId)));
      const [only] = [...ids];
      if (ids.size === 1 && only) uniqueId = only;
    }
    if (uniqueId !== undefined) held.push({ uniqueId: idKey(uniqueId), mod });
  }
  return held;
}

/** The catalogue's highest version of `dependency` that will do (the first listed among equals). */
export function bestVersion(dependency: ModDependency, index: CatalogueIndex): CatalogueEntry | null {
  let best: CatalogueEntry | null = null;
  for (const entry of index.byUniqueId.get(idKey(dependency.uniqueId)) ?? []) {
    if (!meets(entry.version, dependency)) continue;
    if (!best || compareVersions(entry.version, best.version) > 0) best = entry;
  }
  return best;
}

function lackingOf(dependency: ModDependency, index: CatalogueIndex): LackingDependency {
  const known = index.byUniqueId.get(idKey(dependency.uniqueId))?.[0];
  return { name: known?.name ?? dependency.uniqueId, uniqueId: dependency.uniqueId };
}

/**
 * What installing `chosen` into a profile holding `mods` needs as well: every required dependency,
 * and theirs in turn, that neither the profile (in a version that will do) nor the installation
 * itself provides. Each comes from the catalogue in its highest version that will do, replacing
 * the profile's older copies of it; those the catalogue lacks are named instead. Optional
 * dependencies are left alone.
 */
export function dependencyPlan(chosen: readonly CatalogueEntry[], mods: readonly ModRef[], index: CatalogueIndex): DependencyPlan {
  const held = heldUniqueIds(mods, index);
  const coming = new Map<string, string>(); // unique ID → version being installed
  for (const entry of chosen) if (entry.uniqueId !== undefined) coming.set(idKey(entry.uniqueId), entry.version);
  const install: ModUpdate[] = [];
  const lacking = new Map<string, LackingDependency>();
  const queue = [...chosen];
  for (let entry = queue.shift(); entry; entry = queue.shift()) {
    for (const dependency of entry.dependencies ?? []) {
      if (!dependency.required) continue;
      const key = idKey(dependency.uniqueId);
      const comingVersion = coming.get(key);
      if (comingVersion !== undefined && meets(comingVersion, dependency)) continue;
      const copies = held.filter((h) => h.uniqueId === key);
      if (copies.some((h) => meets(h.mod.version, dependency))) continue;
      if (lacking.has(key)) continue;
      const best = bestVersion(dependency, index);
      if (!best) {
        lacking.set(key, lackingOf(dependency, index));
        continue;
      }
      coming.set(key, best.version);
      install.push({ entry: best, replaces: copies.map((h) => h.mod).filter((m) => m.hash !== best.hash) });
      queue.push(best);
    }
  }
  return { install, lacking: [...lacking.values()] };
}

/** A mod of a profile that needs a mod the profile lacks. */
export interface ProfileDependencyProblem {
  mod: ModRef;
  needs: LackingDependency;
}

/**
 * Each required dependency, of each mod of the profile whose manifest the catalogue knows, that the
 * profile does not hold in a version that will do.
 */
export function profileDependencyProblems(mods: readonly ModRef[], index: CatalogueIndex): ProfileDependencyProblem[] {
  const held = heldUniqueIds(mods, index);
  const problems: ProfileDependencyProblem[] = [];
  for (const mod of mods) {
    for (const dependency of index.byHash.get(mod.hash)?.dependencies ?? []) {
      if (!dependency.required) continue;
      const key = idKey(dependency.uniqueId);
      if (held.some((h) => h.uniqueId === key && meets(h.mod.version, dependency))) continue;
      problems.push({ mod, needs: lackingOf(dependency, index) });
    }
  }
  return problems;
}
