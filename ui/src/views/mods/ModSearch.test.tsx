import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { FakeCatalogue, makeEntry } from "../../test/fakeCatalogue";
import { makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";

const STATE = makeState([makeProfile("p1", "Farm")], "p1");

async function openBrowser(entries: unknown[]) {
  const app = await renderApp({ state: STATE }, userEvent.setup(), new FakeCatalogue(entries));
  await app.waitForLine(`Loaded ${entries.length} mod(s) from server.`);
  return app;
}

const cardNames = () => screen.queryAllByRole("listitem").map((li) => li.getAttribute("aria-label"));
const count = () => screen.getByRole("status", { name: "Mods shown" });

describe("Mod Browser: search and sort", () => {
  const CROPS = makeEntry("Better Crops", { author: "Pat", uniqueId: "Pat.BetterCrops", size: 500, uploadedAt: "2024-01-02T00:00:00Z" });
  const FISH = makeEntry("Fish Finder", { author: "Robin", uniqueId: "Robin.FishFinder", size: 9000, uploadedAt: "2024-03-01T00:00:00Z" });
  // An older server's entry: no manifest members at all.
  const TOOLS = makeEntry("Tool Belt", { size: 100 });

  it("filters by name, author and unique ID as the player types, and counts what it shows", async () => {
    const { user } = await openBrowser([CROPS, FISH, TOOLS]);
    await waitFor(() => expect(cardNames()).toEqual(["Better Crops", "Fish Finder", "Tool Belt"]));
    expect(count()).toHaveTextContent("3 mods");

    const field = screen.getByRole("searchbox", { name: "Search mods" });
    await user.type(field, "ROBIN");
    await waitFor(() => expect(cardNames()).toEqual(["Fish Finder"]));
    expect(count()).toHaveTextContent("1 of 3 mods");

    await user.clear(field);
    await user.type(field, "pat.better");
    await waitFor(() => expect(cardNames()).toEqual(["Better Crops"]));

    await user.clear(field);
    await user.type(field, "belt");
    await waitFor(() => expect(cardNames()).toEqual(["Tool Belt"]));

    await user.clear(field);
    await user.type(field, "nothing like it");
    await waitFor(() => expect(cardNames()).toEqual([]));
    expect(count()).toHaveTextContent("0 of 3 mods");
    expect(screen.getByText('No mods match "nothing like it".')).toBeInTheDocument();
    expect(screen.queryByText(/No mods found on the server/)).toBeNull();

    await user.clear(field);
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    expect(count()).toHaveTextContent("3 mods");
  });

  it.each([
    ["Name", ["Better Crops", "Fish Finder", "Tool Belt"]],
    ["Newest", ["Fish Finder", "Better Crops", "Tool Belt"]],
    ["Size", ["Fish Finder", "Better Crops", "Tool Belt"]],
    ["Catalogue order", ["Tool Belt", "Fish Finder", "Better Crops"]],
  ])("sorts by %s, and the search keeps that order", async (label, order) => {
    const { user } = await openBrowser([TOOLS, FISH, CROPS]);
    await waitFor(() => expect(cardNames()).toEqual(["Tool Belt", "Fish Finder", "Better Crops"]));
    await user.click(within(screen.getByRole("group", { name: "Sort mods" })).getByRole("button", { name: label }));
    expect(screen.getByRole("button", { name: label })).toHaveAttribute("aria-pressed", "true");
    await waitFor(() => expect(cardNames()).toEqual(order));
    await user.type(screen.getByRole("searchbox", { name: "Search mods" }), "t");
    await waitFor(() => expect(cardNames()).toEqual(order.filter((name) => name !== "Fish Finder")));
  });

  it("counts with digit grouping in a catalogue of thousands", async () => {
    const entries = Array.from({ length: 3120 }, (_, i) =>
      makeEntry(`Mod ${i}`, { hash: i.toString(16).padStart(64, "0"), author: i % 75 === 0 ? "Robin" : "Pat" }),
    );
    const { user } = await openBrowser(entries);
    expect(count()).toHaveTextContent("3,120 mods");
    await user.type(screen.getByRole("searchbox", { name: "Search mods" }), "robin");
    await waitFor(() => expect(count()).toHaveTextContent("42 of 3,120 mods"));
  });
});
