import { describe, expect, it } from "vitest";
import type { CatalogueEntry } from "../catalogue";
import { indexCatalogue } from "./catalogueIndex";
import { installFileName, offeredUpdates, profileUpdates, updateFor } from "./updates";
import type { ModRef } from "./types";

function entry(name: string, version: string, more: Partial<CatalogueEntry> = {}): CatalogueEntry {
  return { name, version, hash: `${name}@${version}`, fileName: `${name.replace(/ /g, "")}.zip`, size: 10, ...more };
}
function held(name: string, version: string, more: Partial<ModRef> = {}): ModRef {
  return { name, version, hash: `${name}@${version}`, file_name: `${name.replace(/ /g, "")}.zip_extracted`, ...more };
}

const CROPS_1 = entry("Better Crops", "1.0.0", { uniqueId: "Pat.BetterCrops" });
const CROPS_2 = entry("Better Crops", "2.0.0", { uniqueId: "Pat.BetterCrops" });

describe("updateFor: whether a catalogue entry updates a profile's mod", () => {
  it.each<[string, CatalogueEntry, CatalogueEntry[], ModRef[], string[] | null]>([
    ["a newer version with the same unique ID", CROPS_2, [CROPS_1, CROPS_2], [held("Better Crops", "1.0.0")], ["1.0.0"]],
    [
      "the same unique ID under a new name",
      entry("Crops Deluxe", "2.0", { uniqueId: "pat.bettercrops" }),
      [CROPS_1],
      [held("Better Crops", "1.0.0")],
      ["1.0.0"],
    ],
    [
      "the same name but another unique ID is another mod",
      entry("Better Crops", "2.0", { uniqueId: "Someone.Else" }),
      [CROPS_1],
      [held("Better Crops", "1.0.0")],
      null,
    ],
    [
      "the held file no longer listed: the names decide",
      entry("better crops ", "1.1", { uniqueId: "Pat.BetterCrops" }),
      [],
      [held("Better Crops", "1.0.0")],
      ["1.0.0"],
    ],
    ["an older server without unique IDs: the names decide", entry("Better Crops", "1.1"), [], [held("Better Crops", "1.0")], ["1.0"]],
    ["the same version", entry("Better Crops", "1.0"), [], [held("Better Crops", "1.0.0")], null],
    ["an older version", CROPS_1, [CROPS_1, CROPS_2], [held("Better Crops", "2.0.0")], null],
    ["versions compared as numbers", entry("Better Crops", "1.10"), [], [held("Better Crops", "1.9")], ["1.9"]],
    ["the very file the profile holds", CROPS_1, [CROPS_1], [held("Better Crops", "1.0.0")], null],
    ["a mod the profile does not hold", CROPS_2, [CROPS_2], [held("Fish Finder", "1.0")], null],
    [
      "newer than one copy but older than another",
      entry("Better Crops", "1.5"),
      [],
      [held("Better Crops", "1.0"), held("Better Crops", "3.0")],
      null,
    ],
    [
      "newer than both copies: both are replaced",
      entry("Better Crops", "4.0"),
      [],
      [held("Better Crops", "1.0"), held("Better Crops", "3.0")],
      ["1.0", "3.0"],
    ],
  ])("%s", (_case, candidate, listing, mods, replaced) => {
    const result = updateFor(candidate, mods, indexCatalogue([...listing, candidate]));
    expect(result?.map((m) => m.version) ?? null).toEqual(replaced);
  });
});

describe("what the cards offer and what Update all installs", () => {
  const listing = [
    CROPS_1,
    entry("Better Crops", "1.5.0", { uniqueId: "Pat.BetterCrops" }),
    CROPS_2,
    entry("Better Crops", "2.0", { uniqueId: "Pat.BetterCrops", hash: "crops-2.0-reupload" }),
    entry("Fish Finder", "0.9"),
    entry("Fish Finder", "1.0"),
    entry("Tool Belt", "3.0"),
  ];
  const mods = [held("Better Crops", "1.0.0"), held("Fish Finder", "1.0"), held("Tool Belt", "2.0"), held("Local Mod", "1.0")];
  const index = indexCatalogue(listing);

  it("offers every newer entry on its card", () => {
    const offered = offeredUpdates(mods, index);
    expect([...offered.keys()]).toEqual([
      "Better Crops@1.5.0",
      "Better Crops@2.0.0",
      "crops-2.0-reupload",
      "Tool Belt@3.0",
    ]);
    expect(offered.get("Tool Belt@3.0")?.replaces).toEqual([mods[2]]);
  });

  it("updates each mod once, to its highest version, the first listed among equals", () => {
    expect(profileUpdates(mods, index).map((u) => [u.entry.hash, u.replaces.map((m) => m.hash)])).toEqual([
      ["Better Crops@2.0.0", ["Better Crops@1.0.0"]],
      ["Tool Belt@3.0", ["Tool Belt@2.0"]],
    ]);
  });

  it("finds nothing with an empty listing", () => {
    expect(profileUpdates(mods, indexCatalogue([]))).toEqual([]);
  });
});

describe("installFileName", () => {
  it.each([
    ["a name the profile does not use", entry("Better Crops", "2.0", { fileName: "Crops2.zip" }), "Crops2.zip"],
    ["an archive that would unpack onto the old folder", entry("Better Crops", "2.0"), "BetterCrops-2.0.zip"],
    ["a plain file of the same name", entry("Tool", "1.1", { fileName: "Tool.dll" }), "Tool-1.1.dll"],
    ["the same name in another letter case", entry("Better Crops", "2.0", { fileName: "bettercrops.ZIP" }), "bettercrops-2.0.ZIP"],
    ["a version with characters a file name cannot hold", entry("Better Crops", "2.0/beta 1"), "BetterCrops-2.0_beta_1.zip"],
    ["the versioned name taken too", entry("Fish", "1.0", { fileName: "Fish.zip" }), "Fish-1.0-2.zip"],
  ])("%s", (_case, candidate, fileName) => {
    const mods = [
      held("Better Crops", "1.0"),
      held("Tool", "1.0", { file_name: "Tool.dll" }),
      held("Fish", "0.9", { file_name: "Fish.zip_extracted" }),
      held("Fish", "0.8", { file_name: "Fish-1.0.zip_extracted" }),
    ];
    expect(installFileName(candidate, mods)).toBe(fileName);
  });
});
