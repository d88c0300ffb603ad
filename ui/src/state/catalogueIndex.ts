// What the page knows of mods from the catalogue's listing: each entry by its hash, and the
// entries of one mod (by unique ID, or by name) for finding its other versions.
import type { CatalogueEntry } from "../catalogue";
import type { ModRef } from "./types";

export interface CatalogueIndex {
  readonly entries: readonly CatalogueEntry[];
  /** The first entry of each hash. */
  readonly byHash: ReadonlyMap<string, CatalogueEntry>;
  /** Entries by lower-cased unique ID, in listing order. */
  readonly byUniqueId: ReadonlyMap<string, readonly CatalogueEntry[]>;
  /** Entries by lower-cased, trimmed name, in listing order. */
  readonly byName: ReadonlyMap<string, readonly CatalogueEntry[]>;
}

/** A mod as far as its identity goes: its name, and its unique ID when known. */
export interface ModIdentity {
  name: string;
  uniqueId?: string;
}

export const idKey = (uniqueId: string) => uniqueId.toLowerCase();
export const nameKey = (name: string) => name.trim().toLowerCase();

function push<K, V>(map: Map<K, V[]>, key: K, value: V) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

export function indexCatalogue(entries: readonly CatalogueEntry[]): CatalogueIndex {
  const byHash = new Map<string, CatalogueEntry>();
  const byUniqueId = new Map<string, CatalogueEntry[]>();
  const byName = new Map<string, CatalogueEntry[]>();
  for (const entry of entries) {
    if (!byHash.has(entry.hash)) byHash.set(entry.hash, entry);
    if (entry.uniqueId !== undefined) push(byUniqueId, idKey(entry.uniqueId), entry);
    push(byName, nameKey(entry.name), entry);
  }
  return { entries, byHash, byUniqueId, byName };
}

export const EMPTY_INDEX = indexCatalogue([]);

/** A profile's mod with the unique ID the catalogue gives its file, when it lists that file. */
export function heldIdentity(mod: ModRef, index: CatalogueIndex): ModIdentity {
  const uniqueId = index.byHash.get(mod.hash)?.uniqueId;
  return uniqueId === undefined ? { name: mod.name } : { name: mod.name, uniqueId };
}

/**
 * Whether two mods are the same mod in any version: the same unique ID (letter case aside, as the
 * game's mod loader reads it) when both have one, otherwise the same name (letter case and
 * surrounding blanks aside).
 */
export function sameMod(a: ModIdentity, b: ModIdentity): boolean {
  if (a.uniqueId !== undefined && b.uniqueId !== undefined) return idKey(a.uniqueId) === idKey(b.uniqueId);
  return nameKey(a.name) === nameKey(b.name);
}

/** The catalogue's entries that are the same mod as `mod`, in listing order. */
export function versionsOf(mod: ModIdentity, index: CatalogueIndex): CatalogueEntry[] {
  const named = index.byName.get(nameKey(mod.name)) ?? [];
  if (mod.uniqueId === undefined) return [...named];
  // Same unique ID; or, for entries without one, the same name.
  const withId = index.byUniqueId.get(idKey(mod.uniqueId)) ?? [];
  const unnamed = named.filter((e) => e.uniqueId === undefined);
  if (unnamed.length === 0) return [...withId];
  const set = new Set<CatalogueEntry>([...withId, ...unnamed]);
  return index.entries.filter((e) => set.has(e));
}
