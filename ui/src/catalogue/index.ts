export {
  CatalogueClient,
  LISTING_TIMEOUT_MS,
  MAX_STREAM_PROGRESS,
  type CatalogueClientOptions,
  type FetchFn,
} from "./CatalogueClient";
export { listingTimedOut, ModNotFoundError, NOT_A_LISTING, NOT_AN_ENTRY } from "./errors";
export { formatSize } from "./formatSize";
export { readCatalogueEntries, readCatalogueEntry, unreadableEntriesLine, type ReadListing } from "./readEntries";
export type { CatalogueEntry, ModDependency, UploadOutcome } from "./types";
export { entriesForHashes, resolveEntries, RESOLVE_CHUNK } from "./resolve";
export type { ListingPage, PageRequest } from "./pages";
