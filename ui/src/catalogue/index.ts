export { CatalogueClient, MAX_STREAM_PROGRESS, type FetchFn } from "./CatalogueClient";
export { ModNotFoundError, NOT_A_LISTING, NOT_AN_ENTRY } from "./errors";
export { formatSize } from "./formatSize";
export { readCatalogueEntries, readCatalogueEntry, unreadableEntriesLine, type ReadListing } from "./readEntries";
export type { CatalogueEntry, UploadOutcome } from "./types";
