import type { CatalogueEntry } from "./types";

/**
 * The entry, when `value` has every member the page reads with the right type; otherwise null.
 * Only the members the page reads are kept, so nothing else the server sent travels further.
 */
export function readCatalogueEntry(value: unknown): CatalogueEntry | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const { name, version, hash, fileName, size } = v;
  if (typeof name !== "string" || typeof version !== "string" || typeof hash !== "string") return null;
  if (typeof fileName !== "string" || typeof size !== "number") return null;
  return { name, version, hash, fileName, size };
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
