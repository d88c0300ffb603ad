import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { CatalogueEntry } from "../../catalogue";
import { CATALOGUE_URL, FakeCatalogue, jsonReply, makeEntry } from "../../test/fakeCatalogue";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import type { ModRef } from "../../state/types";
import { SERVER_SEARCH_HINT } from "./ModSearchBar";
import { WHOLE_LISTING_UP_TO } from "./serverPages";

// A catalogue longer than the page loads whole, from a server that pages, searches and resolves.
// The older file went by another name; the unique ID makes it the same mod.
const CROPS_1 = makeEntry("Crops Improved", { version: "1.0.0", uniqueId: "Pat.BetterCrops", hash: "a1".repeat(32) });
const CROPS_2 = makeEntry("Better Crops", { version: "2.0.0", uniqueId: "Pat.BetterCrops", hash: "a2".repeat(32) });
const CORE = makeEntry("Pat Core", { version: "2.0", uniqueId: "Pat.Core", hash: "c0".repeat(32) });
const FISH = makeEntry("Fish Finder", {
  uniqueId: "Robin.FishFinder",
  hash: "f1".repeat(32),
  dependencies: [{ uniqueId: "Pat.Core", minVersion: "1.5", required: true }],
});
const FILLER = Array.from({ length: WHOLE_LISTING_UP_TO }, (_, i) =>
  makeEntry(`Filler ${i + 1}`, { hash: String(i + 1).padStart(64, "0") }),
);
// The first page holds the newer Better Crops and Fish Finder; the held copy and Pat Core are far behind.
const CATALOGUE: CatalogueEntry[] = [CROPS_2, FISH, ...FILLER, CROPS_1, CORE];
const TOTAL = CATALOGUE.length.toLocaleString("en-US");

const HELD_CROPS: ModRef = makeMod("Crops Improved", { hash: CROPS_1.hash, file_name: "CropsImproved.zip_extracted" });

async function openBrowser(mods: ModRef[] = []) {
  const state = makeState([makeProfile("p1", "Farm", mods)], "p1");
  const catalogue = new FakeCatalogue(CATALOGUE, { pages: true });
  const app = await renderApp({ state }, userEvent.setup(), catalogue);
  await app.waitForLine(`Loaded 200 of ${CATALOGUE.length} mod(s) from server; more load as the list is scrolled.`);
  return app;
}

const count = () => screen.getByRole("status", { name: "Mods shown" });
/** Narrows the list to a few cards (the long one shows only those on screen, and jsdom has no screen). */
async function searchFor(app: Awaited<ReturnType<typeof openBrowser>>, text: string, found: number) {
  await app.user.type(screen.getByRole("searchbox", { name: "Search mods" }), text);
  await waitFor(() => expect(count()).toHaveTextContent(`${found} of ${TOTAL} mods`));
}

const cardWith = (text: string) => {
  const found = screen.getAllByRole("listitem").find((li) => li.textContent?.includes(text));
  if (!found) throw new Error(`no card with ${text}`);
  return found;
};

describe("Mod Browser over a catalogue the server pages", () => {
  it("shows the first page, the catalogue's size, and the next page on request", async () => {
    const app = await openBrowser();
    expect(count()).toHaveTextContent(`${TOTAL} mods`);
    expect(screen.getByText(`Showing 200 of ${TOTAL}`)).toBeInTheDocument();
    expect(app.catalogue.listRequests()).toEqual([`${CATALOGUE_URL}/api/mods?limit=200`]);
    // Names only, on the server: the field says so.
    expect(screen.getByRole("searchbox", { name: "Search mods" })).toHaveAttribute("title", SERVER_SEARCH_HINT);

    await app.user.click(screen.getByRole("button", { name: "Load more" }));
    await screen.findByText(`Showing 400 of ${TOTAL}`);
    expect(app.catalogue.listRequests()).toEqual([
      `${CATALOGUE_URL}/api/mods?limit=200`,
      `${CATALOGUE_URL}/api/mods?limit=200&after=200`,
    ]);
  });

  it("searches on the server once typing pauses, and counts what matches", async () => {
    const app = await openBrowser();
    await searchFor(app, "filler 12", 111);
    // One request for what was typed by the time typing paused, not one per key.
    const searches = app.catalogue.listRequests().filter((url) => url.includes("q="));
    expect(searches).toEqual([`${CATALOGUE_URL}/api/mods?limit=200&q=filler+12`]);
    expect(screen.getByText("Showing 111 of 111")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("offers the update of a held mod whose own entry is on no loaded page, by resolving it", async () => {
    const app = await openBrowser([HELD_CROPS]);
    await searchFor(app, "better", 1);
    await within(cardWith("v2.0.0")).findByRole("button", { name: "⬆ Update to 2.0.0" });
    expect(app.catalogue.resolved).toEqual([[CROPS_1.hash]]);
  });

  it("says so when the held mods cannot be looked up, and still shows the pages", async () => {
    const state = makeState([makeProfile("p1", "Farm", [HELD_CROPS])], "p1");
    const catalogue = new FakeCatalogue(CATALOGUE, { pages: true }).answerNext("resolve", jsonReply(503, { error: "Busy, try later." }));
    const app = await renderApp({ state }, userEvent.setup(), catalogue);
    await app.waitForLine(`Loaded 200 of ${CATALOGUE.length} mod(s) from server; more load as the list is scrolled.`);
    const lines = async () => (await app.consoleLines()).join("\n");
    await waitFor(async () => expect(await lines()).toMatch(/⚠️ Could not look up 1 of Farm's mods on the catalogue: .*Busy, try later\. Updates for them may not be offered\./));
    expect(count()).toHaveTextContent(`${TOTAL} mods`);
  });

  it("brings along a dependency that is on no loaded page, from the whole listing", async () => {
    const app = await openBrowser();
    await searchFor(app, "fish", 1);
    await app.user.click(within(cardWith("Fish Finder")).getByRole("button", { name: "⬇ Install" }));
    const prompt = await screen.findByRole("dialog", { name: "Fish Finder needs other mods" });
    expect(within(prompt).getByRole("list", { name: "Mods to install first" })).toHaveTextContent("Pat Core");
    expect(app.catalogue.listRequests()).toContain(`${CATALOGUE_URL}/api/mods`);
  });
});
