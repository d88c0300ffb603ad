import { useDeferredValue, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { CatalogueEntry } from "../../catalogue";
import { buildSearchIndex, queryWords, searchEntries, sortEntries, type ModSort } from "../../catalogue/search";
import type { ServerPages, ServerPagesSnapshot } from "./serverPages";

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
  /** How many entries match `shownQuery`: `shown`'s length, unless the server pages them. */
  found: number;
  /** How many entries the catalogue holds. */
  total: number;
  /** The server searches (names only) and pages; the catalogue's order is the only one. */
  onServer: boolean;
}

const noPages = () => () => {};

/** The server's pages as they are now; null when the catalogue is loaded whole. */
export function useServerPages(pages: ServerPages | null): ServerPagesSnapshot | null {
  return useSyncExternalStore(pages?.subscribe ?? noPages, () => pages?.getSnapshot() ?? null);
}

/**
 * The Mod Browser's search field and sort choice. The listing is sorted and indexed once per
 * listing and sort; a keystroke only filters, and does so at a lower priority than the field's own
 * update, so typing stays smooth in a catalogue of tens of thousands. A catalogue shown in pages
 * is searched by the server instead, once typing pauses.
 */
export function useModSearch(mods: CatalogueEntry[], pages: ServerPages | null = null): ModSearch {
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<ModSort>("listed");
  const shownQuery = useDeferredValue(query);
  const sorted = useMemo(() => sortEntries(mods, sort), [mods, sort]);
  const index = useMemo(() => buildSearchIndex(sorted), [sorted]);
  const shown = useMemo(() => searchEntries(index, shownQuery), [index, shownQuery]);
  const paged = useServerPages(pages);
  useEffect(() => pages?.search(query), [pages, query]);

  if (paged) {
    return {
      query,
      setQuery,
      sort: "listed",
      setSort,
      shown: paged.entries,
      searching: paged.query !== "",
      shownQuery: paged.query,
      found: paged.total,
      total: paged.catalogueTotal,
      onServer: true,
    };
  }
  const searching = queryWords(shownQuery).length > 0;
  return { query, setQuery, sort, setSort, shown, searching, shownQuery, found: shown.length, total: mods.length, onServer: false };
}
