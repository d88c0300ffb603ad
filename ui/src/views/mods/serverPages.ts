// A catalogue too long to load whole, shown a page at a time: the Mod Browser loads the next page
// as the player reaches the end of the list, and a search asks the server, which looks through
// the names of all of them.
import { readCatalogueEntries, type CatalogueClient, type CatalogueEntry } from "../../catalogue";
import type { ListingPage } from "../../catalogue/pages";

/** How many entries one page asks for. */
export const PAGE_SIZE = 200;
/** Up to this many entries, a catalogue is loaded whole and searched in the page, as always. */
export const WHOLE_LISTING_UP_TO = 5000;
/** How long typing must pause before the server is asked. */
export const SEARCH_DELAY_MS = 300;

/** How the first answer says to show the catalogue: the whole listing, or its pages. */
export type FirstLook = { kind: "whole"; listing: unknown[] } | { kind: "paged"; page: ListingPage };

/**
 * Asks for a first page and decides from the answer: a server that answers its whole listing
 * (it does not page) or a catalogue that fits in one page is shown from that answer; a catalogue
 * of up to WHOLE_LISTING_UP_TO entries is loaded whole; a longer one is shown page by page.
 */
export async function firstLook(client: CatalogueClient): Promise<FirstLook> {
  const page = await client.listPage({ limit: PAGE_SIZE });
  if (page.total === null || page.next === null) return { kind: "whole", listing: page.entries };
  if (page.total <= WHOLE_LISTING_UP_TO) return { kind: "whole", listing: await client.listMods() };
  return { kind: "paged", page };
}

export interface ServerPagesSnapshot {
  /** The loaded pages' entries for `query`, in the listing's order. */
  readonly entries: CatalogueEntry[];
  /** The search the entries answer; the empty text for the whole catalogue. */
  readonly query: string;
  /** How many entries match `query` over all pages. */
  readonly total: number;
  /** How many entries the whole catalogue holds. */
  readonly catalogueTotal: number;
  readonly hasMore: boolean;
  /** A page or a search is on its way. */
  readonly busy: boolean;
  /** Why the latest page or search failed; null when it did not. */
  readonly error: string | null;
  /** Every entry any page brought, by hash: a ticked mod stays in the batch when a search hides it. */
  readonly seen: ReadonlyMap<string, CatalogueEntry>;
}

interface Pages {
  entries: CatalogueEntry[];
  next: string | null;
  total: number;
}

function pagesOf(page: ListingPage): Pages {
  return { entries: readCatalogueEntries(page.entries).entries, next: page.next, total: page.total ?? 0 };
}

/**
 * The loaded pages of one catalogue and the search they answer. Only the latest request counts: a
 * new search stops the one on its way, and a page that arrives after the search changed is dropped.
 */
export class ServerPages {
  private snapshot: ServerPagesSnapshot;
  private readonly listeners = new Set<() => void>();
  // The whole catalogue's pages, kept while a search is shown so clearing it costs no request.
  private home: Pages;
  private request: AbortController | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  // The search's pages while one is shown.
  private current: Pages = { entries: [], next: null, total: 0 };
  private wanted = "";
  // What to ask again after a failure.
  private failed: (() => void) | null = null;

  constructor(
    private readonly client: CatalogueClient,
    first: ListingPage,
    private readonly searchDelayMs = SEARCH_DELAY_MS,
  ) {
    this.home = pagesOf(first);
    this.snapshot = {
      entries: this.home.entries,
      query: "",
      total: this.home.total,
      catalogueTotal: this.home.total,
      hasMore: this.home.next !== null,
      busy: false,
      error: null,
      seen: new Map(this.home.entries.map((entry) => [entry.hash, entry])),
    };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): ServerPagesSnapshot => this.snapshot;

  /** Shows the entries whose name holds `query`, once typing pauses; a blank one shows the whole catalogue at once. */
  search(query: string): void {
    const wanted = query.trim();
    if (wanted === this.wanted) return;
    this.wanted = wanted;
    this.stop();
    if (wanted === "") {
      this.show(this.home, "");
      return;
    }
    this.update({ busy: true, error: null });
    this.timer = setTimeout(() => {
      this.timer = null;
      this.ask(wanted);
    }, this.searchDelayMs);
  }

  /** Asks again for what failed last. */
  retry(): void {
    const again = this.failed;
    if (again && this.request === null && this.timer === null) again();
  }

  private ask(query: string): void {
    void this.fetch({ limit: PAGE_SIZE, q: query }, () => this.ask(query), (page) => this.show(pagesOf(page), query));
  }

  /** Loads the next page of what is shown, unless one is on its way or there is none. */
  loadMore(): void {
    if (this.snapshot.busy || this.request !== null) return;
    const shown = this.snapshot.query === "" ? this.home : this.current;
    if (shown.next === null) return;
    const query = this.snapshot.query;
    void this.fetch({ next: shown.next }, () => this.loadMore(), (page) => {
      const more = pagesOf(page);
      const grown = { entries: [...shown.entries, ...more.entries], next: more.next, total: more.total };
      if (query === "") this.home = grown;
      this.show(grown, query);
    });
  }

  /** Stops whatever is on its way; for a view that goes away. */
  dispose(): void {
    this.stop();
  }

  private async fetch(
    request: { limit: number; q: string } | { next: string },
    again: () => void,
    use: (page: ListingPage) => void,
  ) {
    const controller = new AbortController();
    this.request = controller;
    this.failed = null;
    this.update({ busy: true, error: null });
    try {
      const page = await this.client.listPage(request, controller.signal);
      if (controller.signal.aborted) return;
      this.request = null;
      use(page);
    } catch (failure) {
      if (controller.signal.aborted) return;
      this.request = null;
      this.failed = again;
      this.update({ busy: false, error: failure instanceof Error ? failure.message : String(failure) });
    }
  }

  private show(pages: Pages, query: string): void {
    if (query !== "") this.current = pages;
    let seen = this.snapshot.seen;
    for (const entry of pages.entries) {
      if (seen.has(entry.hash)) continue;
      if (seen === this.snapshot.seen) seen = new Map(seen);
      (seen as Map<string, CatalogueEntry>).set(entry.hash, entry);
    }
    this.update({ entries: pages.entries, query, total: pages.total, hasMore: pages.next !== null, busy: false, error: null, seen });
  }

  private stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.request?.abort();
    this.request = null;
  }

  private update(change: Partial<ServerPagesSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
