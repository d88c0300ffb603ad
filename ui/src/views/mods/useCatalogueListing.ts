import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CatalogueClient, readCatalogueEntries, unreadableEntriesLine, type CatalogueEntry } from "../../catalogue";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import type { LogFn } from "../../state/operations";
import { useLatest } from "./useLatest";

export interface CatalogueListing {
  client: CatalogueClient;
  mods: CatalogueEntry[];
  loading: boolean;
  error: string | null;
  refresh: () => void;
}

/**
 * The catalogue's listing: fetched when the view is made, again whenever the address changes,
 * and on request. Only the latest request's outcome is shown; each one logs its own lines.
 */
export function useCatalogueListing(
  backendUrl: string,
  onLog: LogFn,
  listingTimeoutMs?: number,
  /** Where each listing received is handed on to the other views. */
  shared?: CatalogueListingStore,
): CatalogueListing {
  const client = useMemo(
    () => new CatalogueClient(backendUrl, undefined, { listingTimeoutMs }),
    [backendUrl, listingTimeoutMs],
  );
  const [mods, setMods] = useState<CatalogueEntry[]>([]);
  // A fetch starts at once, so the view opens in its loading state rather than the empty card.
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const log = useLatest(onLog);
  const latest = useRef(0);

  const refresh = useCallback(() => {
    const request = ++latest.current;
    const current = () => request === latest.current;
    log.current("Fetching mod list from server…");
    setLoading(true);
    setError(null);
    client.listMods().then(
      (listing) => {
        const { entries, unreadable } = readCatalogueEntries(listing);
        if (current()) setMods(entries);
        if (current()) shared?.publish(backendUrl, entries);
        log.current(`Loaded ${entries.length} mod(s) from server.`);
        if (unreadable > 0) log.current(unreadableEntriesLine(unreadable));
        if (current()) setLoading(false);
      },
      (failure: unknown) => {
        const message = failure instanceof Error ? failure.message : "Failed to connect to backend.";
        if (current()) setError(message);
        log.current(`Error loading mods: ${message}`);
        if (current()) setLoading(false);
      },
    );
  }, [client, log, shared, backendUrl]);

  useEffect(refresh, [refresh]);

  return { client, mods, loading, error, refresh };
}
