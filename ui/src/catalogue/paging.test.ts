import { describe, expect, it } from "vitest";
import { FakeCatalogue, makeEntry } from "../test/fakeCatalogue";
import { CatalogueClient } from "./CatalogueClient";
import { firstPageUrl, nextPageUrl, totalCount } from "./pages";
import { entriesForHashes, resolveEntries } from "./resolve";

const BASE = "http://127.0.0.1:5000";
const entries = (count: number) =>
  Array.from({ length: count }, (_, i) => makeEntry(`Mod ${i + 1}`, { hash: String(i + 1).padStart(64, "a") }));

describe("the listing's page headers", () => {
  it.each<[string | null, string, string | null]>([
    ['</api/mods?limit=200&after=abc>; rel="next"', BASE, `${BASE}/api/mods?limit=200&after=abc`],
    ['</api/mods?after=x>; rel="next"', "http://lan/catalogue", "http://lan/catalogue/api/mods?after=x"],
    ['</api/mods?after=a>; rel="prev", </api/mods?after=c>; rel="next"', BASE, `${BASE}/api/mods?after=c`],
    ["<http://other:1/api/mods?after=c>; rel=next", BASE, "http://other:1/api/mods?after=c"],
    ['</api/mods?after=a>; rel="prev"', BASE, null],
    ["", BASE, null],
    [null, BASE, null],
  ])("Link %j from %s leads to %j", (link, base, next) => {
    expect(nextPageUrl(link, base)).toBe(next);
  });

  it.each<[string | null, number | null]>([
    ["12000", 12000],
    [" 0 ", 0],
    ["-3", null],
    ["12.5", null],
    ["many", null],
    [null, null],
  ])("X-Total-Count %j reads %j", (header, total) => {
    expect(totalCount(header)).toBe(total);
  });

  it("asks for a first page with the search trimmed and encoded, and none when it is blank", () => {
    expect(firstPageUrl(BASE, { limit: 200, q: "  fish & chips " })).toBe(`${BASE}/api/mods?limit=200&q=fish+%26+chips`);
    expect(firstPageUrl(BASE, { limit: 50, q: "   " })).toBe(`${BASE}/api/mods?limit=50`);
  });
});

describe("CatalogueClient.listPage", () => {
  it("reads a newer server's page, its total and the next page's address, and follows it", async () => {
    const catalogue = new FakeCatalogue(entries(5), { pages: true }).install();
    const client = new CatalogueClient(BASE);
    const first = await client.listPage({ limit: 2 });
    expect(first).toEqual({ entries: entries(5).slice(0, 2), next: `${BASE}/api/mods?limit=2&after=2`, total: 5 });
    const last = await client.listPage({ next: `${BASE}/api/mods?limit=2&after=4` });
    expect(last).toEqual({ entries: entries(5).slice(4), next: null, total: 5 });
    expect(catalogue.listRequests()).toEqual([`${BASE}/api/mods?limit=2`, `${BASE}/api/mods?limit=2&after=4`]);
  });

  it("takes an older server's whole listing as the only page, with no total", async () => {
    new FakeCatalogue(entries(5)).install();
    await expect(new CatalogueClient(BASE).listPage({ limit: 2, q: "Mod" })).resolves.toEqual({
      entries: entries(5),
      next: null,
      total: null,
    });
  });

  it("stops the request when the caller's signal aborts", async () => {
    const catalogue = new FakeCatalogue(entries(5), { pages: true }).install();
    const held = catalogue.hold("list");
    const stop = new AbortController();
    const page = new CatalogueClient(BASE).listPage({ limit: 2 }, stop.signal);
    await held.arrived;
    stop.abort();
    held.release();
    await expect(page).rejects.toThrow();
    expect(catalogue.requests[0]?.signal?.aborted).toBe(true);
  });
});

describe("resolving hashes", () => {
  const all = entries(250);

  it("asks a newer server a hundred hashes at a time, each hash once, and leaves unknown ones out", async () => {
    const catalogue = new FakeCatalogue(all, { pages: true }).install();
    const hashes = [...all.map((e) => e.hash), all[0]!.hash, "f".repeat(64)];
    const found = await resolveEntries(new CatalogueClient(BASE), hashes);
    expect(catalogue.resolved.map((chunk) => chunk.length)).toEqual([100, 100, 51]);
    expect(found?.map((e) => e.hash)).toEqual(all.map((e) => e.hash));
    expect(catalogue.listRequests()).toEqual([]);
  });

  it.each<[string, () => Response]>([
    ["404", () => new Response("no", { status: 404 })],
    ["405", () => new Response("no", { status: 405 })],
    ["an answer that is not a list", () => new Response(JSON.stringify({ error: "?" }), { status: 200 })],
    ["an answer that is not JSON", () => new Response("<html>", { status: 200 })],
  ])("takes %s for an older server, and picks the entries out of the whole listing", async (_case, answer) => {
    const catalogue = new FakeCatalogue(all, { pages: true }).answerNext("resolve", answer).install();
    const client = new CatalogueClient(BASE);
    expect(await resolveEntries(client, [all[3]!.hash])).toBeNull();

    catalogue.answerNext("resolve", answer);
    const whole = () => client.listMods().then((listing) => listing as typeof all);
    const found = await entriesForHashes(client, [all[3]!.hash, all[200]!.hash, "0".repeat(64)], whole);
    expect(found.map((e) => e.name)).toEqual(["Mod 4", "Mod 201"]);
    expect(catalogue.listRequests()).toEqual([`${BASE}/api/mods`]);
  });

  it("fails on a server error instead of taking it for an older server", async () => {
    new FakeCatalogue(all, { pages: true }).answerNext("resolve", new Response("x", { status: 500, statusText: "Oops" })).install();
    await expect(resolveEntries(new CatalogueClient(BASE), [all[0]!.hash])).rejects.toThrow("Failed to look up mods: Oops");
  });

  it("asks nothing for no hashes", async () => {
    const catalogue = new FakeCatalogue(all, { pages: true }).install();
    await expect(entriesForHashes(new CatalogueClient(BASE), [], () => Promise.resolve(all))).resolves.toEqual([]);
    expect(catalogue.requests).toEqual([]);
  });
});
