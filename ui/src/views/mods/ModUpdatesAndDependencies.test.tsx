import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { CatalogueEntry } from "../../catalogue";
import { CATALOGUE_URL, FakeCatalogue, makeEntry } from "../../test/fakeCatalogue";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import type { ModRef } from "../../state/types";

const CROPS_1 = makeEntry("Better Crops", { version: "1.0.0", uniqueId: "Pat.BetterCrops", hash: "a1".repeat(32) });
const CROPS_2 = makeEntry("Better Crops", { version: "2.0.0", uniqueId: "Pat.BetterCrops", hash: "a2".repeat(32) });
const HELD_CROPS: ModRef = makeMod("Better Crops", { hash: CROPS_1.hash, file_name: "BetterCrops.zip_extracted" });

async function openBrowser(entries: CatalogueEntry[], mods: ModRef[] = []) {
  const state = makeState([makeProfile("p1", "Farm", mods)], "p1");
  const app = await renderApp({ state }, userEvent.setup(), new FakeCatalogue(entries));
  await app.waitForLine(`Loaded ${entries.length} mod(s) from server.`);
  return app;
}

/** The card whose text holds `text` (two versions of one mod share a name). */
function cardWith(text: string): HTMLElement {
  const found = screen.getAllByRole("listitem").find((li) => li.textContent?.includes(text));
  if (!found) throw new Error(`no card with ${text}`);
  return found;
}

const farmMods = (app: Awaited<ReturnType<typeof openBrowser>>) => app.backend.state.profiles[0]!.mods.map((m) => `${m.name} v${m.version}`);
const commandOrder = (app: Awaited<ReturnType<typeof openBrowser>>) =>
  app.backend.calls
    .filter((c) => c.name === "download_mod_to_profile" || c.name === "remove_mod_from_profile")
    .map((c) => (c.name === "download_mod_to_profile" ? `download ${(c.args.modRef as ModRef).version}` : `remove ${String(c.args.modHash)}`));

describe("Mod Browser: updates", () => {
  it("offers a newer version of a held mod, downloads it first and removes the old one after", async () => {
    const app = await openBrowser([CROPS_1, CROPS_2], [HELD_CROPS]);
    expect(within(cardWith("v1.0.0")).getByText("✅ Installed")).toBeInTheDocument();
    const update = within(cardWith("v2.0.0")).getByRole("button", { name: "⬆ Update to 2.0.0" });

    const held = app.backend.hold("download_mod_to_profile");
    await app.user.click(update);
    const args = await held.arrived;
    // The new files go beside the old ones, never onto them.
    expect(args.fileName).toBe("BetterCrops-2.0.0.zip");
    expect(args.url).toBe(`${CATALOGUE_URL}/api/mods/${CROPS_2.hash}`);
    expect(app.backend.callsTo("remove_mod_from_profile")).toEqual([]);

    held.release();
    await app.waitForLine("⬆ Better Crops updated from v1.0.0 to v2.0.0.");
    expect(commandOrder(app)).toEqual(["download 2.0.0", `remove ${CROPS_1.hash}`]);
    expect(farmMods(app)).toEqual(["Better Crops v2.0.0"]);
    await waitFor(() => expect(within(cardWith("v2.0.0")).getAllByText("✅ Installed")).toHaveLength(2));
    expect(within(cardWith("v1.0.0")).getByRole("button", { name: "⬇ Install" })).toBeInTheDocument();
  });

  it("a failed download leaves the old version in place", async () => {
    const app = await openBrowser([CROPS_1, CROPS_2], [HELD_CROPS]);
    app.backend.failNext("download_mod_to_profile", "Download failed with status: 500 Internal Server Error");
    await app.user.click(within(cardWith("v2.0.0")).getByRole("button", { name: "⬆ Update to 2.0.0" }));
    expect(await within(cardWith("v2.0.0")).findByText("❌ Download failed with status: 500 Internal Server Error")).toBeInTheDocument();
    expect(commandOrder(app)).toEqual(["download 2.0.0"]);
    expect(farmMods(app)).toEqual(["Better Crops v1.0.0"]);
    expect(within(cardWith("v2.0.0")).getByRole("button", { name: "⬆ Update to 2.0.0" })).toBeEnabled();
  });

  it("offers no update for an older or equal version, nor on an older server by a different name", async () => {
    const other = makeEntry("Crops Deluxe", { version: "9.0" }); // no unique ID: the names differ
    await openBrowser([CROPS_1, other, makeEntry("Better Crops", { version: "1.0", hash: "a3".repeat(32) })], [
      makeMod("Better Crops", { version: "1.0.0", hash: "b1".repeat(32) }),
    ]);
    expect(screen.queryByRole("button", { name: /Update to/ })).toBeNull();
  });
});

describe("Mod Browser: dependencies", () => {
  const CORE_1 = makeEntry("Farm Core", { version: "1.0", uniqueId: "Pat.Core", size: 1024 });
  const CORE_2 = makeEntry("Farm Core", { version: "2.0", uniqueId: "Pat.Core", size: 2048, hash: "c2".repeat(32) });
  const FISH = makeEntry("Fish Finder", {
    uniqueId: "Robin.FishFinder",
    dependencies: [{ uniqueId: "Pat.Core", minVersion: "1.5", required: true }, { uniqueId: "Robin.Extras", required: false }],
  });

  it("lists what a mod needs first, then installs it before the mod", async () => {
    const app = await openBrowser([CORE_1, CORE_2, FISH]);
    await app.user.click(within(cardWith("Fish Finder")).getByRole("button", { name: "⬇ Install" }));

    const prompt = screen.getByRole("dialog", { name: "Fish Finder needs other mods" });
    expect(within(prompt).getByText("Not in Farm, and installed first:")).toBeInTheDocument();
    expect(within(within(prompt).getByRole("list", { name: "Mods to install first" })).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Farm Core v2.0 · 2.0 KB",
    ]);
    expect(app.backend.callsTo("download_mod_to_profile")).toEqual([]);

    await app.user.click(within(prompt).getByRole("button", { name: "⬇ Install all 2" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(farmMods(app)).toEqual(["Farm Core v2.0", "Fish Finder v1.0.0"]));
    expect(commandOrder(app)).toEqual(["download 2.0", "download 1.0.0"]);
  });

  it.each([
    ["Only Fish Finder", ["Fish Finder v1.0.0"]],
    ["Cancel", []],
  ])("%s in the prompt", async (button, installed) => {
    const app = await openBrowser([CORE_2, FISH]);
    await app.user.click(within(cardWith("Fish Finder")).getByRole("button", { name: "⬇ Install" }));
    await app.user.click(within(screen.getByRole("dialog")).getByRole("button", { name: button }));
    expect(screen.queryByRole("dialog")).toBeNull();
    if (installed.length > 0) await waitFor(() => expect(farmMods(app)).toEqual(installed));
    else await new Promise((resolve) => setTimeout(resolve, 50));
    expect(farmMods(app)).toEqual(installed);
  });

  it("asks nothing when the profile holds a version that will do", async () => {
    const app = await openBrowser([CORE_2, FISH], [makeMod("Farm Core", { version: "2.0", hash: CORE_2.hash })]);
    await app.user.click(within(cardWith("Fish Finder")).getByRole("button", { name: "⬇ Install" }));
    await waitFor(() => expect(farmMods(app)).toEqual(["Farm Core v2.0", "Fish Finder v1.0.0"]));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("names on the card a required mod the catalogue does not have", async () => {
    const lonely = makeEntry("Lonely Mod", {
      uniqueId: "Pat.Lonely",
      dependencies: [{ uniqueId: "Someone.Gone", required: true }, { uniqueId: "Pat.Core", minVersion: "5.0", required: true }],
    });
    const app = await openBrowser([CORE_1, lonely]);
    await app.user.click(within(cardWith("Lonely Mod")).getByRole("button", { name: "⬇ Install" }));
    const text =
      "⚠️ Needs Someone.Gone (Someone.Gone), which the catalogue does not have; Needs Farm Core (Pat.Core), which the catalogue does not have";
    expect(await within(cardWith("Lonely Mod")).findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(farmMods(app)).toEqual(["Lonely Mod v1.0.0"]);
  });
});
