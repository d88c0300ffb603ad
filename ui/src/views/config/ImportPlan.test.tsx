import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { CATALOGUE_URL, FakeCatalogue, makeEntry } from "../../test/fakeCatalogue";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import { planTotals, type PlannedMod } from "./importPlan";

const HELD = makeMod("Better Crops", { version: "2.1", file_name: "BetterCrops.zip_extracted" });
const ON_CATALOGUE = makeEntry("Fish Finder", { version: "1.5", size: 1536 });
const FILE = {
  id: "someone-elses-id",
  name: "Shared Farm",
  mods: [
    HELD,
    makeMod("Fish Finder", { version: "1.5", hash: ON_CATALOGUE.hash, file_name: "FishFinder.zip_extracted" }),
    makeMod("Gone Mod", { file_name: "Gone.dll" }),
  ],
};

async function openWithFile(catalogue = new FakeCatalogue([ON_CATALOGUE])) {
  const state = makeState([makeProfile("p1", "My Farm", [HELD])], "p1");
  const app = await renderApp({ state }, userEvent.setup(), catalogue);
  await app.openTab("Config");
  app.backend.files.set("/shared/farm.json", JSON.stringify(FILE));
  app.backend.answerDialogs("/shared/farm.json");
  await app.user.click(screen.getByRole("button", { name: "⬆ Import Config" }));
  return app;
}

const importCard = () => screen.getByRole("region", { name: "Import Config" });
const planRows = async () =>
  within(await within(importCard()).findByRole("list", { name: "Planned mods" }))
    .getAllByRole("listitem")
    .map((row) => row.textContent);

describe("Config view: the import's plan", () => {
  it("shows where each mod will come from, and the totals, before anything is created", async () => {
    const app = await openWithFile();
    expect(await planRows()).toEqual([
      '📋 Better Crops v2.1 — copied from "My Farm"',
      "⬇ Fish Finder v1.5 — downloaded, 1.5 KB",
      "❌ Gone Mod v1.0.0 — missing: not on the catalogue",
    ]);
    expect(within(importCard()).getByText("3 mods: 1 copied, 1 downloaded (1.5 KB), 1 missing")).toBeInTheDocument();
    expect(within(importCard()).getByText('Importing "Shared Farm" will:')).toBeInTheDocument();
    expect(app.backend.callsTo("import_profile")).toEqual([]);
    expect(app.backend.state.profiles).toHaveLength(1);
    expect(screen.getByRole("button", { name: "⬆ Import Config" })).toBeDisabled();

    // The plan waits across tab switches.
    await app.openTab("Profiles");
    await app.openTab("Config");
    expect(await planRows()).toHaveLength(3);
  });

  it("Import carries it out", async () => {
    const app = await openWithFile();
    await app.user.click(await within(importCard()).findByRole("button", { name: "Import" }));
    await within(importCard()).findByText(/Profile "Shared Farm" imported\./);
    expect(app.backend.callsTo("import_profile")).toEqual([{ profileJson: JSON.stringify(FILE) }]);
    expect(app.backend.callsTo("download_mod_to_profile").map((a) => a.modRef.name)).toEqual([
      "Better Crops",
      "Fish Finder",
      "Gone Mod",
    ]);
    expect(within(importCard()).queryByRole("group", { name: "Import plan" })).toBeNull();
    expect(screen.getByRole("button", { name: "⬆ Import Config" })).toBeEnabled();
  });

  it("Cancel leaves nothing", async () => {
    const app = await openWithFile();
    await app.user.click(await within(importCard()).findByRole("button", { name: "Cancel" }));
    expect(within(importCard()).getByText("Import cancelled.")).toBeInTheDocument();
    expect(within(importCard()).queryByRole("group", { name: "Import plan" })).toBeNull();
    expect(app.backend.callsTo("import_profile")).toEqual([]);
    expect(app.backend.callsTo("download_mod_to_profile")).toEqual([]);
    expect(app.backend.state.profiles.map((p) => p.name)).toEqual(["My Farm"]);
    expect(screen.getByRole("button", { name: "⬆ Import Config" })).toBeEnabled();
    await app.waitForLine("Import cancelled.");
  });

  it.each([
    ["a server that resolves asks for the mods no profile holds, by hash", true, [[ON_CATALOGUE.hash, "gonemod".padEnd(64, "0")]], []],
    ["an older server's whole listing is searched instead", false, [], [`${CATALOGUE_URL}/api/mods`]],
  ])("%s", async (_case, pages, resolved, listed) => {
    const catalogue = new FakeCatalogue([ON_CATALOGUE], { pages });
    await openWithFile(catalogue);
    expect(await planRows()).toEqual([
      '📋 Better Crops v2.1 — copied from "My Farm"',
      "⬇ Fish Finder v1.5 — downloaded, 1.5 KB",
      "❌ Gone Mod v1.0.0 — missing: not on the catalogue",
    ]);
    expect(catalogue.resolved).toEqual(resolved);
    // Besides the Mod Browser's first page, the plan's own listing when it needs one.
    expect(catalogue.listRequests().filter((url) => !url.includes("?"))).toEqual(listed);
  });

  it("says when the catalogue cannot be asked, and counts its mods as missing", async () => {
    const catalogue = new FakeCatalogue([ON_CATALOGUE]);
    // The Mod Browser's listing, then the plan's.
    catalogue.answerNext("list", new TypeError("Failed to fetch")).answerNext("list", new TypeError("Failed to fetch"));
    await openWithFile(catalogue);
    await waitFor(() => expect(importCard()).toHaveTextContent("⚠️ The catalogue could not be asked: Failed to fetch"));
    expect(within(importCard()).getByText("3 mods: 1 copied, 2 missing")).toBeInTheDocument();
  });
});

describe("planTotals", () => {
  const planned = (source: PlannedMod["source"], size?: number): PlannedMod => ({ mod: makeMod("M"), source, size });
  it.each<[PlannedMod[], string]>([
    [[], "0 mods"],
    [[planned("copied")], "1 mod: 1 copied"],
    [[planned("downloaded", 1024), planned("downloaded", 2048 * 1024)], "2 mods: 2 downloaded (2.0 MB)"],
    [[planned("missing"), planned("copied"), planned("downloaded", 10)], "3 mods: 1 copied, 1 downloaded (10 B), 1 missing"],
  ])("%j reads %j", (mods, text) => {
    expect(planTotals(mods)).toBe(text);
  });
});
