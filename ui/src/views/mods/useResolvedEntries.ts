import { useEffect, useState } from "react";
import type { CatalogueClient, CatalogueEntry } from "../../catalogue";
import { resolveEntries } from "../../catalogue/resolve";
import { useLatest } from "./useLatest";

const NONE: readonly CatalogueEntry[] = [];

/**
 * The catalogue's entries of `hashes`, asked of the server in one request per hundred whenever
 * the hashes change; none while `hashes` is empty, or when the server cannot resolve them or the
 * request fails (the page then knows only what it loaded). A failed request is told to
 * `onFailure` with the hashes it asked about.
 */
export function useResolvedEntries(
  client: CatalogueClient,
  hashes: readonly string[],
  onFailure?: (failure: unknown, hashes: readonly string[]) => void,
): readonly CatalogueEntry[] {
  const failed = useLatest(onFailure);
  const [resolved, setResolved] = useState<{ key: string; entries: readonly CatalogueEntry[] }>({ key: "", entries: NONE });
  const key = [...hashes].sort().join(",");
  useEffect(() => {
    if (key === "") return;
    let current = true;
    resolveEntries(client, key.split(",")).then(
      (entries) => current && setResolved({ key, entries: entries ?? NONE }),
      (failure: unknown) => {
        if (!current) return;
        setResolved({ key, entries: NONE });
        failed.current?.(failure, key.split(","));
      },
    );
    return () => {
      current = false;
    };
  }, [client, key]);
  // Until new hashes are answered, the entries of the earlier ones still tell what they told.
  return key === "" ? NONE : resolved.entries;
}
