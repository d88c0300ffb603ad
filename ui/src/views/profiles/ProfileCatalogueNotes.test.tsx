import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { ModRef } from "../../state/types";
import { FakeCatalogue, makeEntry } from "../../test/fakeCatalogue";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";

const CROPS_1 = makeEntry("Better Crops", { version: "1.0", uniqueId: "Pat.BetterCrops", hash: "a1".repeat(32) });
const CROPS_2 = makeEntry("Better Crops", { version: "2.0", uniqueId: "Pat.BetterCrops", hash: "a2".repeat(32) });
const TOOLS_1 = makeEntry("Tool Belt", { version: "1.0", hash: "b1".repeat(32) });
const TOOLS_3 = makeEntry("Tool Belt", { version: "3.0", hash: "b3".repeat(32) });
const FISH = makeEntry("Fish Finder", {
  uniqueId: "Robin.FishFinder",
  dependencies: [{ uniqueId: "Pat.Core", minVersion: "1.0", required: true }],
});
const CORE = makeEntry("Farm Core", { version: "1.0", uniqueId: "Pat.Core" });
const LISTING = [CROPS_1, CROPS_2, TOOLS_1, TOOLS_3, FISH, CORE];

const held = (entry: typeof CROPS_1): ModRef => makeMod(entry.name, { version: entry.version, hash: entry.hash });

async function openProfiles(listing = LISTING) {
  const state = makeState(
    [makeProfile("p1", "Farm", [held(CROPS_1), held(TOOLS_1), held(FISH)]), makeProfile("p2", "Other", [held(CROPS_2), held(CORE), held(FISH)])],
    "p1",
  );
  const app = await renderApp({ state }, userEvent.setup(), new FakeCatalogue(listing));
  await app.waitForLine(`Loaded ${listing.length} mod(s) from server.`);
  await app.openTab("Profiles");
  return app;
}

const profileCard = (name: string) => screen.getByRole("listitem", { name });
const mods = (app: Awaited<ReturnType<typeof openProfiles>>, id: string) =>
  app.backend.state.profiles.find((p) => p.id === id)!.mods.map((m) => `${m.name} v${m.version}`);

describe("Profiles: what the catalogue says about each profile", () => {
  it("counts the updates and warns of missing dependencies, per profile", async () => {
    await openProfiles();
    expect(await within(profileCard("Farm")).findByText("⬆ 2 updates available")).toBeInTheDocument();
    expect(profileCard("Farm")).toHaveTextContent("⚠️ Fish Finder needs Farm Core (Pat.Core), which this profile does not have");
    expect(within(profileCard("Other")).queryByText(/update/)).toBeNull();
    expect(profileCard("Other")).not.toHaveTextContent("needs");
  });

  it("asks the catalogue itself when the Mod Browser has not", async () => {
    const state = makeState([makeProfile("p1", "Farm", [held(CROPS_1)])], "p1");
    const catalogue = new FakeCatalogue(LISTING);
    catalogue.answerNext("list", new TypeError("Failed to fetch")); // the Mod Browser's listing fails
    const app = await renderApp({ state }, userEvent.setup(), catalogue);
    await app.waitForLine("Error loading mods: The catalogue server at http://localhost:5000 does not answer. (Failed to fetch)");
    await app.openTab("Profiles");
    expect(await within(profileCard("Farm")).findByText("⬆ 1 update available")).toBeInTheDocument();
    expect(catalogue.listRequests()).toHaveLength(2);
  });

  it("updates every mod one after another, new version first, and says how it went", async () => {
    const app = await openProfiles();
    const first = app.backend.hold("download_mod_to_profile");
    await app.user.click(await within(profileCard("Farm")).findByRole("button", { name: "Update all" }));
    const args = await first.arrived;
    expect(args.modRef.version).toBe("2.0");
    expect(within(profileCard("Farm")).getByRole("status")).toHaveTextContent("Updating 1 of 2: Better Crops…");
    expect(within(profileCard("Farm")).getByRole("button", { name: "Update all" })).toBeDisabled();
    expect(app.backend.callsTo("download_mod_to_profile")).toHaveLength(1);
    expect(app.backend.callsTo("remove_mod_from_profile")).toEqual([]);

    first.release();
    await waitFor(() => expect(within(profileCard("Farm")).getByRole("status")).toHaveTextContent("✅ 2 mods updated."));
    expect(mods(app, "p1")).toEqual(["Fish Finder v1.0.0", "Better Crops v2.0", "Tool Belt v3.0"]);
    expect(within(profileCard("Farm")).queryByText(/updates? available/)).toBeNull();
  });

  it("a failed update in the run leaves that mod's old version and goes on", async () => {
    const app = await openProfiles();
    app.backend.failNext("download_mod_to_profile", "Download failed with status: 404 Not Found");
    await app.user.click(await within(profileCard("Farm")).findByRole("button", { name: "Update all" }));
    await waitFor(() =>
      expect(within(profileCard("Farm")).getByRole("status")).toHaveTextContent("⚠️ 1 of 2 updates failed; the older versions stay."),
    );
    expect(mods(app, "p1")).toEqual(["Better Crops v1.0", "Fish Finder v1.0.0", "Tool Belt v3.0"]);
    expect(within(profileCard("Farm")).getByText("⬆ 1 update available")).toBeInTheDocument();
  });
});
