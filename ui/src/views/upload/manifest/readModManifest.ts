import { manifestFields, type ModManifest } from "./manifestFields";
import { readZipDirectory, type ZipEntry } from "./zipDirectory";
import { readZipEntry } from "./readZipEntry";

export type { ModManifest } from "./manifestFields";

/** A larger manifest is not read: real ones are a few hundred bytes. */
export const MAX_MANIFEST_BYTES = 1024 * 1024;

const MANIFEST = "manifest.json";

function isManifest(part: string | undefined): boolean {
  return part !== undefined && part.toLowerCase() === MANIFEST;
}

/**
 * The archive's own manifest: the one at the top, else the one a single folder deep when there
 * is exactly one such (an archive with several mod folders has no one name to give).
 */
function manifestEntry(entries: ZipEntry[]): ZipEntry | null {
  const top = entries.find((e) => isManifest(e.name));
  if (top) return top;
  const oneDeep = entries.filter((e) => {
    const parts = e.name.split("/");
    return parts.length === 2 && parts[0] !== "" && parts[0] !== "__MACOSX" && isManifest(parts[1]);
  });
  return oneDeep.length === 1 ? (oneDeep[0] ?? null) : null;
}

/**
 * The "Name" and "Version" of the mod in `file`, when it is a ZIP archive with a manifest.json at
 * its top or one folder deep. Anything else (not a ZIP, no manifest, a damaged or oversized
 * archive or manifest) gives null, and the caller falls back to the file's name.
 */
export async function readModManifest(file: Blob): Promise<ModManifest | null> {
  try {
    const entries = await readZipDirectory(file);
    const entry = entries && manifestEntry(entries);
    if (!entry) return null;
    const bytes = await readZipEntry(file, entry, MAX_MANIFEST_BYTES);
    // TextDecoder drops a leading byte order mark, which many manifests carry.
    return bytes && manifestFields(new TextDecoder().decode(bytes));
  } catch {
    return null;
  }
}
