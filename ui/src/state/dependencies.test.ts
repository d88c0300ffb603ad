import { describe, expect, it } from "vitest";
import type { CatalogueEntry, ModDependency } from "../catalogue";
import { indexCatalogue } from "./catalogueIndex";
import { dependencyPlan, needsText, profileDependencyProblems } from "./dependencies";
import type { ModRef } from "./types";

function entry(name: string, version: string, uniqueId: string | undefined, dependencies?: ModDependency[]): CatalogueEntry {
  return { name, version, hash: `${name}@${version}`, fileName: `${name}.zip`, size: 10, uniqueId, dependencies };
}
const needs = (uniqueId: string, minVersion?: string, required = true): ModDependency =>
  minVersion === undefined ? { uniqueId, required } : { uniqueId, minVersion, required };
const held = (e: CatalogueEntry): ModRef => ({ name: e.name, version: e.version, hash: e.hash, file_name: `${e.fileName}_extracted` });

const CORE_1 = entry("Farm Core", "1.0", "Pat.Core");
const CORE_2 = entry("Farm Core", "2.0", "Pat.Core");
const CORE_3 = entry("Farm Core", "3.0", "Pat.Core");
const LIB = entry("Shared Lib", "1.0", "Pat.Lib", [needs("Pat.Core", "1.0")]);
const EXTRAS = entry("Extras", "1.0", "Pat.Extras");
const LISTING = [CORE_1, CORE_2, CORE_3, LIB, EXTRAS];

const mod = (...dependencies: ModDependency[]) => entry("Better Crops", "1.0", "Pat.BetterCrops", dependencies);

describe("dependencyPlan: what installing a mod brings along", () => {
  it.each<[string, CatalogueEntry, CatalogueEntry[], string[], string[]]>([
    ["no dependencies", mod(), [], [], []],
    ["a dependency the profile lacks: the highest version", mod(needs("Pat.Core")), [], ["Farm Core@3.0"], []],
    ["a minimum version the profile's copy meets", mod(needs("Pat.Core", "1.5")), [CORE_2], [], []],
    ["unique IDs compared without letter case", mod(needs("pat.core")), [CORE_1], [], []],
    ["a copy older than the minimum is replaced", mod(needs("Pat.Core", "2.5")), [CORE_1], ["Farm Core@3.0 replacing Farm Core@1.0"], []],
    ["an optional dependency is left alone", mod(needs("Pat.Extras", undefined, false)), [], [], []],
    ["a dependency's own dependency comes too", mod(needs("Pat.Lib")), [], ["Shared Lib@1.0", "Farm Core@3.0"], []],
    ["a dependency needed twice comes once", mod(needs("Pat.Lib"), needs("Pat.Core", "2.0")), [], ["Shared Lib@1.0", "Farm Core@3.0"], []],
    ["one the catalogue does not have", mod(needs("Someone.Gone")), [], [], ["Someone.Gone (Someone.Gone)"]],
    ["one the catalogue has only in too low a version", mod(needs("Pat.Core", "9.0")), [], [], ["Farm Core (Pat.Core)"]],
    ["a held copy too old while the catalogue has none newer", mod(needs("Pat.Core", "9.0")), [CORE_1], [], ["Farm Core (Pat.Core)"]],
    [
      "some found, some lacking",
      mod(needs("Pat.Extras"), needs("Someone.Gone"), needs("Pat.Core")),
      [CORE_3],
      ["Extras@1.0"],
      ["Someone.Gone (Someone.Gone)"],
    ],
  ])("%s", (_case, chosen, profile, install, lacking) => {
    const plan = dependencyPlan([chosen], profile.map(held), indexCatalogue([...LISTING, chosen]));
    const installs = plan.install.map((u) =>
      u.replaces.length === 0 ? u.entry.hash : `${u.entry.hash} replacing ${u.replaces.map((m) => m.hash).join(", ")}`,
    );
    expect(installs).toEqual(install);
    expect(plan.lacking.map((l) => `${l.name} (${l.uniqueId})`)).toEqual(lacking);
  });

  it("counts mods installed together as present", () => {
    const plan = dependencyPlan([mod(needs("Pat.Core", "1.0")), CORE_1], [], indexCatalogue(LISTING));
    expect(plan).toEqual({ install: [], lacking: [] });
  });

  it("knows a held mod the catalogue no longer lists by its name", () => {
    const gone: ModRef = { name: "Farm Core", version: "2.5", hash: "removed-from-catalogue", file_name: "Core_extracted" };
    expect(dependencyPlan([mod(needs("Pat.Core", "2.0"))], [gone], indexCatalogue(LISTING))).toEqual({ install: [], lacking: [] });
  });

  it("words what the catalogue lacks", () => {
    expect(needsText({ name: "Farm Core", uniqueId: "Pat.Core" })).toBe("Needs Farm Core (Pat.Core), which the catalogue does not have");
  });
});

describe("profileDependencyProblems: what a profile's mods need and lack", () => {
  it.each<[string, CatalogueEntry[], string[]]>([
    ["everything present", [LIB, CORE_1], []],
    ["a dependency missing", [LIB], ["Shared Lib needs Farm Core (Pat.Core)"]],
    ["a dependency below the minimum", [mod(needs("Pat.Core", "2.0")), CORE_1], ["Better Crops needs Farm Core (Pat.Core)"]],
    ["an optional dependency missing", [mod(needs("Pat.Extras", undefined, false))], []],
    ["a dependency unknown to the catalogue", [mod(needs("Someone.Gone"))], ["Better Crops needs Someone.Gone (Someone.Gone)"]],
  ])("%s", (_case, profile, problems) => {
    const index = indexCatalogue([...LISTING, ...profile]);
    const found = profileDependencyProblems(profile.map(held), index);
    expect(found.map((p) => `${p.mod.name} needs ${p.needs.name} (${p.needs.uniqueId})`)).toEqual(problems);
  });

  it("knows nothing of mods the catalogue does not list", () => {
    const local: ModRef = { name: "Local", version: "1", hash: "local", file_name: "Local" };
    expect(profileDependencyProblems([local], indexCatalogue(LISTING))).toEqual([]);
  });
});
