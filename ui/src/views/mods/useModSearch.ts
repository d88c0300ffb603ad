import { useDeferredValue, useMemo, useState } from "react";
import type { CatalogueEntry } from "../../catalogue";
import { buildSearchIndex, queryWords, searchEntries, sortEntries, type ModSort } from "../../catalogue/search";

export interface ModSearch {
  /** The field's text, as typed. */
  query: string;
  setQuery: (query: string) => void;
  sort: ModSort;
  setSort: (sort: ModSort) => void;
  /** The entries to show: sorted, then filtered by the query. */
  shown: CatalogueEntry[];
  /** Whether `shown` is filtered by a query (it may lag the field by a frame while typing). */
  searching: boolean;
  /** The query `shown` was filtered by. */
  shownQuery: string;
}

/**
 * The Mod Browser's search field and sort choice. The listing is sorted and indexed once per
 * listing and sort; a keystroke only filters, and does so at a lower priority than the field's own
 * update, so typing stays smooth in a catalogue of tens of thousands.
 */
export function useModSearch(mods: CatalogueEntry[]): ModSearch {
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<ModSort>("listed");
  const shownQuery = useDeferredValue(query);
  const sorted = useMemo(() => sortEntries(mods, sort), [mods, sort]);
  const index = useMemo(() => buildSearchIndex(sorted), [sorted]);
  const shown = useMemo(() => searchEntries(index, shownQuery), [index, shownQuery]);
  return { query, setQuery, sort, setSort, shown, searching: queryWords(shownQuery).length > 0, shownQuery };
}
