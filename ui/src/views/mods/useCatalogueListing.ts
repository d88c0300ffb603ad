import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CatalogueClient, listingTimedOut, readCatalogueEntries, unreadableEntriesLine, type CatalogueEntry } from "../../catalogue";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import type { LogFn } from "../../state/operations";
import { useLatest } from "./useLatest";

export interface CatalogueListing {
  client: CatalogueClient;
  mods: CatalogueEntry[];
  loading: boolean;
  error: string | null;
  /** The last listing failed because the catalogue server could not be reached or stayed silent. */
  unreachable: boolean;
  refresh: () => void;
}

/** What the error box says when the catalogue server cannot be reached. */
export function catalogueUnreachable(url: string): string {
  return `The catalogue server at ${url} does not answer.`;
}

/**
 * The listing's failure as the view shows it, the console line's reason, and whether the server
 * could not be reached. The web view reports a refused or failed connection as a TypeError whose
 * message ("Failed to fetch") tells the player nothing: the box says which server did not answer,
 * and the console keeps the web view's words.
 */
function listingFailure(failure: unknown, client: CatalogueClient): { shown: string; logged: string; unreachable: boolean } {
  if (failure instanceof TypeError) {
    const shown = catalogueUnreachable(client.baseUrl);
    return { shown, logged: `${shown} (${failure.message})`, unreachable: true };
  }
  if (!(failure instanceof Error)) {
    const shown = "Failed to connect to backend.";
    return { shown, logged: shown, unreachable: true };
  }
  return { shown: failure.message, logged: failure.message, unreachable: failure.message === listingTimedOut(client.listingTimeoutMs) };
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
  const [unreachable, setUnreachable] = useState(false);
  const log = useLatest(onLog);
  const latest = useRef(0);

  const refresh = useCallback(() => {
    const request = ++latest.current;
    const current = () => request === latest.current;
    log.current("Fetching mod list from server…");
    setLoading(true);
    setError(null);
    setUnreachable(false);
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
        const { shown, logged, unreachable: silent } = listingFailure(failure, client);
        if (current()) {
          setError(shown);
          setUnreachable(silent);
        }
        log.current(`Error loading mods: ${logged}`);
        if (current()) setLoading(false);
      },
    );
  }, [client, log, shared, backendUrl]);

  useEffect(refresh, [refresh]);

  return { client, mods, loading, error, unreachable, refresh };
}
