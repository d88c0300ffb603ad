// Which catalogue entries are newer versions of the mods a profile holds.
import type { CatalogueEntry } from "../catalogue";
import { compareVersions } from "../views/smapi/versions";
import { heldIdentity, sameMod, versionsOf, type CatalogueIndex } from "./catalogueIndex";
import type { ModRef } from "./types";

/** A newer version of a mod, and the copies of it in the profile that it replaces. */
export interface ModUpdate {
  entry: CatalogueEntry;
  replaces: ModRef[];
}

/**
 * The profile's copies of `entry`'s mod that installing `entry` would update: every copy, when
 * the profile holds the mod and each copy it holds is older than `entry`. Null when `entry` is not
 * an update: the profile holds this very file, does not hold the mod, or holds it in the same or
 * a newer version.
 */
export function updateFor(entry: CatalogueEntry, mods: readonly ModRef[], index: CatalogueIndex): ModRef[] | null {
  if (mods.some((m) => m.hash === entry.hash)) return null;
  const copies = mods.filter((m) => sameMod(heldIdentity(m, index), entry));
  if (copies.length === 0) return null;
  return copies.every((m) => compareVersions(entry.version, m.version) > 0) ? copies : null;
}

/**
 * Every catalogue entry that is an update for the profile, with what it replaces: what the Mod
 * Browser's cards offer. Looked up from the profile's side, so a long listing costs little.
 */
export function offeredUpdates(mods: readonly ModRef[], index: CatalogueIndex): Map<string, ModUpdate> {
  const offered = new Map<string, ModUpdate>();
  for (const mod of mods) {
    for (const entry of versionsOf(heldIdentity(mod, index), index)) {
      if (offered.has(entry.hash)) continue;
      const replaces = updateFor(entry, mods, index);
      if (replaces) offered.set(entry.hash, { entry, replaces });
    }
  }
  return offered;
}

/**
 * One update per mod of the profile that has any: its highest version on the catalogue (the first
 * listed among equals). In the profile's order; what "Update all" installs.
 */
export function profileUpdates(mods: readonly ModRef[], index: CatalogueIndex): ModUpdate[] {
  const updates: ModUpdate[] = [];
  const covered = new Set<string>();
  for (const mod of mods) {
    if (covered.has(mod.hash)) continue;
    let best: ModUpdate | null = null;
    for (const entry of versionsOf(heldIdentity(mod, index), index)) {
      if (best && compareVersions(entry.version, best.entry.version) <= 0) continue;
      const replaces = updateFor(entry, mods, index);
      if (replaces?.some((m) => m.hash === mod.hash)) best = { entry, replaces };
    }
    if (!best) continue;
    for (const replaced of best.replaces) covered.add(replaced.hash);
    updates.push(best);
  }
  return updates;
}

/** The name under which a file is recorded in a profile once installed: a ZIP is unpacked into a folder. */
export function recordedFileName(fileName: string): string {
  return /\.zip$/i.test(fileName) ? `${fileName}_extracted` : fileName;
}

/**
 * The file name to install `entry` under: its own, unless the profile already holds something
 * under the name it would be recorded as (the older version it updates, usually). Then the version
 * goes into the name, so the new files never land on the old ones, and removing the old version
 * afterwards leaves the new one whole.
 */
export function installFileName(entry: CatalogueEntry, mods: readonly ModRef[]): string {
  const taken = new Set(mods.map((m) => m.file_name.toLowerCase()));
  const free = (name: string) => !taken.has(recordedFileName(name).toLowerCase());
  if (free(entry.fileName)) return entry.fileName;
  const dot = entry.fileName.lastIndexOf(".");
  const stem = dot > 0 ? entry.fileName.slice(0, dot) : entry.fileName;
  const extension = dot > 0 ? entry.fileName.slice(dot) : "";
  const version = entry.version.replace(/[^A-Za-z0-9._-]/g, "_");
  const base = `${stem}-${version}`;
  if (free(`${base}${extension}`)) return `${base}${extension}`;
  for (let n = 2; ; n++) if (free(`${base}-${n}${extension}`)) return `${base}-${n}${extension}`;
}
