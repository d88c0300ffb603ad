import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CatalogueClient, listingTimedOut, readCatalogueEntries, unreadableEntriesLine, type CatalogueEntry } from "../../catalogue";
import type { CatalogueListingStore } from "../../state/catalogueListing";
import type { LogFn } from "../../state/operations";
import { firstLook, ServerPages } from "./serverPages";
import { useLatest } from "./useLatest";

export interface CatalogueListing {
  client: CatalogueClient;
  /** The whole listing; empty while the catalogue is shown in pages. */
  mods: CatalogueEntry[];
  /** The server's pages of a catalogue too long to load whole; null when `mods` holds all of it. */
  pages: ServerPages | null;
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
 * and on request. Only the latest request's outcome is shown; each one logs its own lines. A
 * server that pages a catalogue too long to load whole is shown a page at a time instead.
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
  const [pages, setPages] = useState<ServerPages | null>(null);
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
    firstLook(client).then(
      (look) => {
        if (look.kind === "paged") {
          const paged = new ServerPages(client, look.page);
          const { entries, catalogueTotal } = paged.getSnapshot();
          if (current()) {
            setMods([]);
            setPages(paged);
          }
          log.current(`Loaded ${entries.length} of ${catalogueTotal} mod(s) from server; more load as the list is scrolled.`);
          if (current()) setLoading(false);
          return;
        }
        const { entries, unreadable } = readCatalogueEntries(look.listing);
        if (current()) {
          setMods(entries);
          setPages(null);
        }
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
  // Pages that are replaced or left stop what they still fetch.
  useEffect(() => () => pages?.dispose(), [pages]);

  return { client, mods, pages, loading, error, unreachable, refresh };
}
