// The catalogue's entries for a list of hashes: a server that resolves answers them a hundred at a
// time (POST /api/mods/resolve); from an older one they are picked out of the whole listing.
import type { CatalogueClient } from "./CatalogueClient";
import { readCatalogueEntries } from "./readEntries";
import type { CatalogueEntry } from "./types";

/** The most hashes one resolve request may carry. */
export const RESOLVE_CHUNK = 100;

/**
 * The entries the catalogue knows of `hashes` (each hash once; unknown ones left out), in one
 * request per hundred; null when the server cannot resolve (an older server). Rejects as a
 * request fails otherwise.
 */
export async function resolveEntries(client: CatalogueClient, hashes: Iterable<string>): Promise<CatalogueEntry[] | null> {
  const unique = [...new Set(hashes)];
  const found: CatalogueEntry[] = [];
  for (let start = 0; start < unique.length; start += RESOLVE_CHUNK) {
    const answer = await client.resolveMods(unique.slice(start, start + RESOLVE_CHUNK));
    if (answer === null) return null;
    found.push(...readCatalogueEntries(answer).entries);
  }
  return found;
}

/**
 * The entries of `hashes` the catalogue knows: resolved where the server can, else picked out of
 * `wholeListing()`. Rejects as the requests do.
 */
export async function entriesForHashes(
  client: CatalogueClient,
  hashes: Iterable<string>,
  wholeListing: () => Promise<readonly CatalogueEntry[]>,
): Promise<CatalogueEntry[]> {
  const wanted = new Set(hashes);
  if (wanted.size === 0) return [];
  const resolved = await resolveEntries(client, wanted);
  if (resolved !== null) return resolved.filter((entry) => wanted.has(entry.hash));
  return (await wholeListing()).filter((entry) => wanted.has(entry.hash));
}
