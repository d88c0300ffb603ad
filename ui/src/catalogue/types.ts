/** A mod that another mod needs, as its manifest names it. */
export interface ModDependency {
  /** The needed mod's unique ID. */
  uniqueId: string;
  /** The lowest version that will do; absent when any version will. */
  minVersion?: string;
  /** False for a dependency the mod can do without. */
  required: boolean;
}

/**
 * One mod of the catalogue, as the server lists it. Only these members are read. The members
 * after `size` come from the mod's own manifest; servers that do not read manifests leave them out,
 * and a server that could not read one leaves some of them out.
 */
export interface CatalogueEntry {
  name: string;
  version: string;
  /** SHA-256 of the mod file as the server states it: the mod's identity everywhere. */
  hash: string;
  /** The name under which the mod is stored in a profile (`file_name` in a `ModRef`). */
  fileName: string;
  /** Size of the mod file in bytes. */
  size: number;
  /** When the server stored the file, as ISO 8601 text. */
  uploadedAt?: string;
  /** The manifest's UniqueID. */
  uniqueId?: string;
  author?: string;
  description?: string;
  dependencies?: ModDependency[];
}

/** What the server answered to an upload: the stored entry, and whether it was stored just now. */
export interface UploadOutcome {
  entry: CatalogueEntry;
  /** False when the server already held a file with the same digest and stored nothing. */
  isNew: boolean;
}
