// Finding mods in a long listing: a sort choice, applied once per listing, and a search that only
// filters the sorted list, so typing never sorts again.
import type { CatalogueEntry } from "./types";

export type ModSort = "listed" | "name" | "newest" | "size";

/** The sort choices in the order they are offered, with their labels. */
export const MOD_SORTS: ReadonlyArray<{ sort: ModSort; label: string }> = [
  { sort: "listed", label: "Catalogue order" },
  { sort: "name", label: "Name" },
  { sort: "newest", label: "Newest" },
  { sort: "size", label: "Size" },
];

const byName = new Intl.Collator("en", { sensitivity: "base", numeric: true });

/** Milliseconds of `uploadedAt`, or null when the entry has no readable time. */
function uploadTime(entry: CatalogueEntry): number | null {
  if (entry.uploadedAt === undefined) return null;
  const time = Date.parse(entry.uploadedAt);
  return Number.isNaN(time) ? null : time;
}

/**
 * The entries in the chosen order; equal ones keep the server's order. "listed" is the server's
 * order itself (the same array); "name" is alphabetical with numbers by value (Mod 2 before Mod 10);
 * "newest" puts the latest upload first and entries without an upload time last; "size" puts the
 * largest file first.
 */
export function sortEntries(entries: CatalogueEntry[], sort: ModSort): CatalogueEntry[] {
  if (sort === "listed") return entries;
  const positions = entries.map((entry, index) => ({ entry, index }));
  if (sort === "name") {
    positions.sort((a, b) => byName.compare(a.entry.name, b.entry.name) || a.index - b.index);
  } else if (sort === "size") {
    positions.sort((a, b) => b.entry.size - a.entry.size || a.index - b.index);
  } else {
    const times = entries.map(uploadTime);
    positions.sort((a, b) => {
      const ta = times[a.index] ?? null;
      const tb = times[b.index] ?? null;
      if (ta !== tb) {
        if (ta === null) return 1;
        if (tb === null) return -1;
        return tb - ta;
      }
      return a.index - b.index;
    });
  }
  return positions.map((p) => p.entry);
}

/** What a search looks through: per entry, its name, author and unique ID, lower-cased once. */
export interface SearchIndex {
  readonly entries: CatalogueEntry[];
  readonly texts: readonly string[];
}

export function buildSearchIndex(entries: CatalogueEntry[]): SearchIndex {
  // A line break between the fields keeps a word from matching across two of them.
  const texts = entries.map((e) => `${e.name}\n${e.author ?? ""}\n${e.uniqueId ?? ""}`.toLowerCase());
  return { entries, texts };
}

/** The query's words, lower-cased; none for a blank query. */
export function queryWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter((word) => word !== "");
}

/**
 * The entries whose name, author or unique ID hold every word of the query, case-insensitively,
 * in the index's order. A blank query keeps every entry (the same array).
 */
export function searchEntries(index: SearchIndex, query: string): CatalogueEntry[] {
  const words = queryWords(query);
  if (words.length === 0) return index.entries;
  const found: CatalogueEntry[] = [];
  const { entries, texts } = index;
  for (let i = 0; i < texts.length; i++) {
    const text = texts[i]!;
    if (words.every((word) => text.includes(word))) found.push(entries[i]!);
  }
  return found;
}

const counted = new Intl.NumberFormat("en-US");

/** "3,120 mods" without a search; "42 of 3,120 mods" with one. */
export function searchCountText(shown: number, total: number, searching: boolean): string {
  const noun = total === 1 ? "mod" : "mods";
  return searching ? `${counted.format(shown)} of ${counted.format(total)} ${noun}` : `${counted.format(total)} ${noun}`;
}

/** The line shown in place of the list when a search finds nothing. */
export function noMatchText(query: string): string {
  return `No mods match "${query.trim()}".`;
}
