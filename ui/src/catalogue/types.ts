/** One mod of the catalogue, as the server lists it. Only these members are read. */
export interface CatalogueEntry {
  name: string;
  version: string;
  /** SHA-256 of the mod file as the server states it: the mod's identity everywhere. */
  hash: string;
  /** The name under which the mod is stored in a profile (`file_name` in a `ModRef`). */
  fileName: string;
  /** Size of the mod file in bytes. */
  size: number;
}

/** What the server answered to an upload: the stored entry, and whether it was stored just now. */
export interface UploadOutcome {
  entry: CatalogueEntry;
  /** False when the server already held a file with the same digest and stored nothing. */
  isNew: boolean;
}
