import { describe, expect, it } from "vitest";
import { makeProfile } from "../../test/fixtures";
import { targetProfileId } from "./targetProfile";

const FARM = makeProfile("p1", "Farm");
const OTHER = makeProfile("p2", "Other");

describe("targetProfileId", () => {
  it.each([
    // chosen, profiles, active, target
    ["p2", [FARM, OTHER], FARM, "p2"],
    ["p2", [FARM, OTHER], null, "p2"],
    ["", [FARM, OTHER], FARM, "p1"],
    ["", [FARM, OTHER], null, ""],
    // The chosen profile was deleted while the view was away: the active one takes its place.
    ["gone", [FARM, OTHER], FARM, "p1"],
    ["gone", [FARM, OTHER], null, ""],
  ] as const)("chosen %j among %j with active %j targets %j", (chosen, profiles, active, target) => {
    expect(targetProfileId(chosen, profiles, active)).toBe(target);
  });
});
