import { useEffect, useState } from "react";
import type { CatalogueClient, CatalogueEntry } from "../../catalogue";
import { resolveEntries } from "../../catalogue/resolve";

const NONE: readonly CatalogueEntry[] = [];

/**
 * The catalogue's entries of `hashes`, asked of the server in one request per hundred whenever
 * the hashes change; none while `hashes` is empty, or when the server cannot resolve them or the
 * request fails (the page then knows only what it loaded).
 */
export function useResolvedEntries(client: CatalogueClient, hashes: readonly string[]): readonly CatalogueEntry[] {
  const [resolved, setResolved] = useState<{ key: string; entries: readonly CatalogueEntry[] }>({ key: "", entries: NONE });
  const key = [...hashes].sort().join(",");
  useEffect(() => {
    if (key === "") return;
    let current = true;
    resolveEntries(client, key.split(",")).then(
      (entries) => current && setResolved({ key, entries: entries ?? NONE }),
      () => current && setResolved({ key, entries: NONE }),
    );
    return () => {
      current = false;
    };
  }, [client, key]);
  // Until new hashes are answered, the entries of the earlier ones still tell what they told.
  return key === "" ? NONE : resolved.entries;
}
