import { afterEach, describe, expect, it, vi } from "vitest";
import { CatalogueClient } from "../../catalogue";
import { FakeCatalogue, makeEntry } from "../../test/fakeCatalogue";
import { firstLook, PAGE_SIZE, ServerPages, WHOLE_LISTING_UP_TO } from "./serverPages";

const BASE = "http://127.0.0.1:5000";
const DELAY = 300;

/** `count` entries; every tenth is named "Fish …". */
const entries = (count: number) =>
  Array.from({ length: count }, (_, i) =>
    makeEntry(`${i % 10 === 0 ? "Fish" : "Crop"} ${i + 1}`, { hash: String(i + 1).padStart(64, "a") }),
  );

async function opened(catalogue: FakeCatalogue) {
  catalogue.install();
  const client = new CatalogueClient(BASE);
  const look = await firstLook(client);
  if (look.kind !== "paged") throw new Error("expected pages");
  return new ServerPages(client, look.page, DELAY);
}

const last = <T>(items: readonly T[]): T | undefined => items[items.length - 1];

afterEach(() => {
  vi.useRealTimers();
});

describe("firstLook", () => {
  it.each<[string, number, boolean, string[], "whole" | "paged", number]>([
    ["an older server", WHOLE_LISTING_UP_TO + 1, false, ["?limit=200"], "whole", WHOLE_LISTING_UP_TO + 1],
    ["a newer server with one page", PAGE_SIZE, true, ["?limit=200"], "whole", PAGE_SIZE],
    ["a newer server with a short catalogue", WHOLE_LISTING_UP_TO, true, ["?limit=200", ""], "whole", WHOLE_LISTING_UP_TO],
    ["a newer server with a long catalogue", WHOLE_LISTING_UP_TO + 1, true, ["?limit=200"], "paged", PAGE_SIZE],
  ])("from %s of %i entries (pages: %s) asks %j and shows it %s", async (_case, count, pages, asked, kind, shown) => {
    const catalogue = new FakeCatalogue(entries(count), { pages }).install();
    const look = await firstLook(new CatalogueClient(BASE));
    expect(look.kind).toBe(kind);
    expect(look.kind === "whole" ? look.listing.length : look.page.entries.length).toBe(shown);
    expect(catalogue.listRequests()).toEqual(asked.map((query) => `${BASE}/api/mods${query}`));
  });
});

describe("ServerPages", () => {
  const LONG = WHOLE_LISTING_UP_TO + 50;

  it("loads the next page on request, one at a time, until the last", async () => {
    const catalogue = new FakeCatalogue(entries(LONG), { pages: true });
    const pages = await opened(catalogue);
    expect(pages.getSnapshot()).toMatchObject({ total: LONG, catalogueTotal: LONG, hasMore: true, busy: false });

    pages.loadMore();
    pages.loadMore(); // while one is on its way: not asked twice
    await vi.waitFor(() => expect(pages.getSnapshot().entries).toHaveLength(2 * PAGE_SIZE));
    expect(pages.getSnapshot().entries.map((e) => e.name).slice(PAGE_SIZE - 1, PAGE_SIZE + 1)).toEqual(["Crop 200", "Fish 201"]);
    expect(catalogue.listRequests()).toHaveLength(2);

    while (pages.getSnapshot().hasMore) {
      const before = pages.getSnapshot().entries.length;
      pages.loadMore();
      await vi.waitFor(() => expect(pages.getSnapshot().entries.length).toBeGreaterThan(before));
    }
    expect(pages.getSnapshot().entries).toEqual(entries(LONG));
    pages.loadMore();
    expect(catalogue.listRequests()).toHaveLength(Math.ceil(LONG / PAGE_SIZE));
  });

  it("asks the server once typing pauses, stopping the search it replaces, and shows only the latest", async () => {
    const catalogue = new FakeCatalogue(entries(LONG), { pages: true });
    const pages = await opened(catalogue);
    const shownQueries = new Set<string>();
    pages.subscribe(() => shownQueries.add(pages.getSnapshot().query));
    vi.useFakeTimers();

    pages.search("c");
    pages.search("crop");
    await vi.advanceTimersByTimeAsync(DELAY - 1);
    expect(catalogue.listRequests()).toHaveLength(1); // the first page only
    const held = catalogue.hold("list");
    await vi.advanceTimersByTimeAsync(1);
    await held.arrived;
    expect(last(catalogue.listRequests())).toBe(`${BASE}/api/mods?limit=200&q=crop`);

    pages.search("fish");
    expect(last(catalogue.requests)?.signal?.aborted).toBe(true);
    held.release();
    await vi.advanceTimersByTimeAsync(DELAY);
    vi.useRealTimers();
    await vi.waitFor(() => expect(pages.getSnapshot().query).toBe("fish"));
    const fish = entries(LONG).filter((e) => e.name.startsWith("Fish"));
    expect(pages.getSnapshot()).toMatchObject({ total: fish.length, catalogueTotal: LONG, busy: false, hasMore: true });
    expect(pages.getSnapshot().entries).toEqual(fish.slice(0, PAGE_SIZE));
    expect(last(catalogue.listRequests())).toBe(`${BASE}/api/mods?limit=200&q=fish`);
    // The stopped search's answer was never shown.
    expect([...shownQueries]).toEqual(["", "fish"]);

    // The search's own next page.
    pages.loadMore();
    await vi.waitFor(() => expect(pages.getSnapshot().entries).toEqual(fish.slice(0, 2 * PAGE_SIZE)));
    // Every entry seen stays known, for a selection made before the search.
    expect(pages.getSnapshot().seen.get(entries(LONG)[1]!.hash)?.name).toBe("Crop 2");
  });

  it("goes back to the whole catalogue's pages at once when the search is cleared", async () => {
    const catalogue = new FakeCatalogue(entries(LONG), { pages: true });
    const pages = await opened(catalogue);
    pages.loadMore();
    await vi.waitFor(() => expect(pages.getSnapshot().entries).toHaveLength(2 * PAGE_SIZE));
    vi.useFakeTimers();
    pages.search("fish");
    await vi.advanceTimersByTimeAsync(DELAY);
    vi.useRealTimers();
    await vi.waitFor(() => expect(pages.getSnapshot().query).toBe("fish"));
    const asked = catalogue.listRequests().length;

    pages.search("  ");
    expect(pages.getSnapshot()).toMatchObject({ query: "", total: LONG, busy: false });
    expect(pages.getSnapshot().entries).toHaveLength(2 * PAGE_SIZE);
    expect(catalogue.listRequests()).toHaveLength(asked);
  });

  it("keeps what it shows when a page fails, says why, and asks again on retry", async () => {
    const catalogue = new FakeCatalogue(entries(LONG), { pages: true });
    const pages = await opened(catalogue);
    catalogue.answerNext("list", new Response("x", { status: 503, statusText: "Service Unavailable" }));
    pages.loadMore();
    await vi.waitFor(() => expect(pages.getSnapshot().error).toBe("Failed to list mods: Service Unavailable"));
    expect(pages.getSnapshot()).toMatchObject({ busy: false, hasMore: true });
    expect(pages.getSnapshot().entries).toHaveLength(PAGE_SIZE);

    pages.retry();
    await vi.waitFor(() => expect(pages.getSnapshot().entries).toHaveLength(2 * PAGE_SIZE));
    expect(pages.getSnapshot().error).toBeNull();
  });
});
