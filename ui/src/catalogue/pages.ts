// The catalogue's paged listing: the address of one page, and what an answer's headers say about
// the pages after it. A server that pages answers `?limit=N&after=CURSOR&q=TEXT` with one page, a
// `Link: <…>; rel="next"` header while more follow, and `X-Total-Count` on every paged answer; an
// older one ignores the parameters and answers the whole listing without the count.

/** What a page request asks for: at most `limit` entries (1..1000), whose name holds `q` when given. */
export interface PageRequest {
  limit: number;
  q?: string;
}

/** One answer of the listing, paged or whole. */
export interface ListingPage {
  /** The answer's items, unread, in the server's order. */
  entries: unknown[];
  /** The next page's address; null on the last page and from a server that does not page. */
  next: string | null;
  /** How many entries match over all pages; null when the server answered its whole listing. */
  total: number | null;
}

/** The address of a first page: `/api/mods?limit=N`, with `q` when it is not blank. */
export function firstPageUrl(baseUrl: string, { limit, q }: PageRequest): string {
  const params = new URLSearchParams({ limit: String(limit) });
  const text = q?.trim() ?? "";
  if (text !== "") params.set("q", text);
  return `${baseUrl}/api/mods?${params.toString()}`;
}

/**
 * The `rel="next"` target of a Link header, as an address to fetch; null when there is none. The
 * server names it from its own root ("/api/mods?…"): that goes after the catalogue's address as
 * the player gave it, so a catalogue served under a path keeps its path.
 */
export function nextPageUrl(link: string | null, baseUrl: string): string | null {
  if (link === null) return null;
  for (const part of link.split(/,(?=\s*<)/)) {
    const match = /^\s*<([^>]*)>(.*)$/.exec(part);
    if (!match) continue;
    const [, target = "", params = ""] = match;
    const rels = params.split(";").map((p) => /^\s*rel\s*=\s*"?([^"]*)"?\s*$/i.exec(p)?.[1]);
    if (!rels.some((rel) => rel?.toLowerCase().split(/\s+/).includes("next"))) continue;
    if (/^https?:\/\//i.test(target)) return target;
    if (target.startsWith("/")) return `${baseUrl}${target}`;
    return null;
  }
  return null;
}

/** The X-Total-Count header as a count; null when it is missing or not a whole number. */
export function totalCount(header: string | null): number | null {
  if (header === null || !/^\s*\d+\s*$/.test(header)) return null;
  const total = Number(header);
  return Number.isSafeInteger(total) ? total : null;
}
