import type { CatalogueEntry, ModDependency } from "./types";

/** A member that is a non-empty text, else undefined: a server that could not read a manifest leaves its fields empty. */
function text(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value : undefined;
}

function readDependency(value: unknown): ModDependency | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const uniqueId = text(v.uniqueId);
  if (uniqueId === undefined) return null;
  const minVersion = text(v.minVersion);
  // As in the manifest, a dependency is required unless it says otherwise.
  const required = typeof v.required === "boolean" ? v.required : true;
  return minVersion === undefined ? { uniqueId, required } : { uniqueId, minVersion, required };
}

/** The optional members, each only when present with a usable value; a wrong one is left out, never the entry. */
function readOptional(v: Record<string, unknown>): Partial<CatalogueEntry> {
  const optional: Partial<CatalogueEntry> = {};
  const uploadedAt = text(v.uploadedAt);
  if (uploadedAt !== undefined) optional.uploadedAt = uploadedAt;
  const uniqueId = text(v.uniqueId);
  if (uniqueId !== undefined) optional.uniqueId = uniqueId;
  const author = text(v.author);
  if (author !== undefined) optional.author = author;
  const description = text(v.description);
  if (description !== undefined) optional.description = description;
  if (Array.isArray(v.dependencies)) {
    const dependencies: ModDependency[] = [];
    for (const item of v.dependencies as unknown[]) {
      const dependency = readDependency(item);
      if (dependency) dependencies.push(dependency);
    }
    optional.dependencies = dependencies;
  }
  return optional;
}

/**
 * The entry, when `value` has every member the page requires with the right type; otherwise null.
 * Only the members the page reads are kept, so nothing else the server sent travels further.
 */
export function readCatalogueEntry(value: unknown): CatalogueEntry | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const { name, version, hash, fileName, size } = v;
  if (typeof name !== "string" || typeof version !== "string" || typeof hash !== "string") return null;
  if (typeof fileName !== "string" || typeof size !== "number") return null;
  return { name, version, hash, fileName, size, ...readOptional(v) };
}

export interface ReadListing {
  /** The readable entries, in the server's order. */
  entries: CatalogueEntry[];
  /** How many list items could not be read as entries and were left out. */
  unreadable: number;
}

/** Splits a listing into the entries the page can show and a count of those it cannot. */
export function readCatalogueEntries(listing: readonly unknown[]): ReadListing {
  const entries: CatalogueEntry[] = [];
  for (const item of listing) {
    const entry = readCatalogueEntry(item);
    if (entry) entries.push(entry);
  }
  return { entries, unreadable: listing.length - entries.length };
}

/** The console line for entries left out of a listing. */
export function unreadableEntriesLine(count: number): string {
  return count === 1
    ? "⚠️ 1 catalogue entry could not be read and is not shown."
    : `⚠️ ${count} catalogue entries could not be read and are not shown.`;
}
