import { describe, expect, it } from "vitest";
import { buildSearchIndex, noMatchText, searchCountText, searchEntries, sortEntries, type ModSort } from "./search";
import type { CatalogueEntry } from "./types";

function entry(name: string, more: Partial<CatalogueEntry> = {}): CatalogueEntry {
  return { name, version: "1.0", hash: `${name}-hash`, fileName: `${name}.zip`, size: 100, ...more };
}

const CROPS = entry("Better Crops", { author: "Pat Field", uniqueId: "PatField.BetterCrops", size: 500 });
const FISH = entry("Fish Finder", { author: "Robin", uniqueId: "Robin.FishFinder", size: 9000 });
const CORE = entry("Farm Core", { uniqueId: "Pat.Core", size: 20 });
const OLD = entry("Old Tools", { size: 500 }); // an older server's entry: no author, no unique ID
const LISTING = [CROPS, FISH, CORE, OLD];

const names = (entries: readonly CatalogueEntry[]) => entries.map((e) => e.name);

describe("searchEntries", () => {
  it.each([
    ["a blank query keeps everything", "   ", ["Better Crops", "Fish Finder", "Farm Core", "Old Tools"]],
    ["a part of a name", "crop", ["Better Crops"]],
    ["a name in another letter case", "FISH FINDER", ["Fish Finder"]],
    ["an author", "robin", ["Fish Finder"]],
    ["a part of a unique ID", "pat.", ["Farm Core"]],
    ["a word in the name and one in the author", "crops field", ["Better Crops"]],
    ["every word must match somewhere", "crops robin", []],
    ["one word found in two entries' IDs and authors", "pat", ["Better Crops", "Farm Core"]],
    ["a word never spans the end of one field and the start of the next", "cropspat", []],
    ["nothing matches", "zzz", []],
    ["an entry without author or ID is found by its name", "tools", ["Old Tools"]],
  ])("%s: %j", (_case, query, expected) => {
    expect(names(searchEntries(buildSearchIndex(LISTING), query))).toEqual(expected);
  });

  it("keeps the index's order, which is the chosen sort's", () => {
    const sorted = sortEntries(LISTING, "size");
    expect(names(searchEntries(buildSearchIndex(sorted), "r"))).toEqual(["Fish Finder", "Better Crops", "Farm Core"]);
  });
});

describe("sortEntries", () => {
  const dated = [
    entry("Mod 10", { uploadedAt: "2024-03-01T00:00:00Z", size: 10 }),
    entry("mod 2", { size: 300 }),
    entry("Mod 1", { uploadedAt: "2024-05-01T00:00:00Z", size: 300 }),
    entry("Alpha", { uploadedAt: "not a time", size: 5 }),
    entry("Zed", { uploadedAt: "2024-03-01T00:00:00Z", size: 1 }),
  ];
  it.each<[ModSort, string[]]>([
    ["listed", ["Mod 10", "mod 2", "Mod 1", "Alpha", "Zed"]],
    // Letter case is ignored and numbers count by value.
    ["name", ["Alpha", "Mod 1", "mod 2", "Mod 10", "Zed"]],
    // Latest first; equal times keep the server's order; no readable time goes last.
    ["newest", ["Mod 1", "Mod 10", "Zed", "mod 2", "Alpha"]],
    // Largest first; equal sizes keep the server's order.
    ["size", ["mod 2", "Mod 1", "Mod 10", "Alpha", "Zed"]],
  ])("%s: %j", (sort, expected) => {
    expect(names(sortEntries(dated, sort))).toEqual(expected);
  });

  it("leaves the listing itself as it was", () => {
    const listing = [...dated];
    sortEntries(listing, "name");
    expect(listing).toEqual(dated);
  });
});

describe("the count and the empty search", () => {
  it.each([
    [42, 3120, true, "42 of 3,120 mods"],
    [3120, 3120, false, "3,120 mods"],
    [0, 50000, true, "0 of 50,000 mods"],
    [1, 1, true, "1 of 1 mod"],
    [1, 1, false, "1 mod"],
  ])("%i shown of %i (searching %s) reads %j", (shown, total, searching, text) => {
    expect(searchCountText(shown, total, searching)).toBe(text);
  });

  it("names the query, trimmed", () => {
    expect(noMatchText("  fish ")).toBe('No mods match "fish".');
  });
});
