import { CatalogueClient, readCatalogueEntries, type CatalogueEntry } from "../catalogue";
import { EMPTY_INDEX, indexCatalogue, type CatalogueIndex } from "./catalogueIndex";

/** The latest listing the page received, for the views that show what it means for profiles. */
export interface ListingSnapshot {
  /** The catalogue address the listing came from; null before any. */
  readonly url: string | null;
  readonly index: CatalogueIndex;
}

const NONE: ListingSnapshot = { url: null, index: EMPTY_INDEX };

/**
 * One copy of the catalogue's listing for the whole page. The Mod Browser hands over each listing
 * it loads; the Profiles view asks for one when it has none for the current address (quietly:
 * without a listing, profile cards just show no updates); an import plan fetches a fresh one.
 */
export class CatalogueListingStore {
  private snapshot = NONE;
  private readonly listeners = new Set<() => void>();
  private pending: { url: string; request: Promise<CatalogueEntry[]> } | null = null;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): ListingSnapshot => this.snapshot;

  /** The index of the listing from `url`, or an empty one when the latest listing is from elsewhere. */
  indexFor(url: string): CatalogueIndex {
    return this.snapshot.url === url ? this.snapshot.index : EMPTY_INDEX;
  }

  publish(url: string, entries: readonly CatalogueEntry[]): void {
    if (this.snapshot.url === url && this.snapshot.index.entries === entries) return;
    this.snapshot = { url, index: indexCatalogue(entries) };
    for (const listener of [...this.listeners]) listener();
  }

  /** Fetches the listing of `url` unless one from there is known or on its way; failures are ignored. */
  ensure(url: string): void {
    if (this.snapshot.url === url || this.pending?.url === url) return;
    this.fetch(url).catch(() => {});
  }

  /** One fresh listing of `url`, handed to every view; rejects as the catalogue client does. */
  fetch(url: string): Promise<CatalogueEntry[]> {
    if (this.pending?.url === url) return this.pending.request;
    const request = new CatalogueClient(url).listMods().then((listing) => {
      const { entries } = readCatalogueEntries(listing);
      this.publish(url, entries);
      return entries;
    });
    const pending = { url, request };
    this.pending = pending;
    const done = () => {
      if (this.pending === pending) this.pending = null;
    };
    request.then(done, done);
    return request;
  }
}
