// The Mod Browser's view is discarded whenever another tab is shown; what the player started
// and chose there must still be there when they come back.
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { FakeCatalogue, makeEntry } from "../../test/fakeCatalogue";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";

const CROPS = makeEntry("Better Crops", { version: "1.2.0" });
const TOOLS = makeEntry("Tool Belt", { version: "3.0.1" });

// "Farm" is active; "Other" already holds Tool Belt.
const STATE = makeState([makeProfile("p1", "Farm"), makeProfile("p2", "Other", [makeMod("Tool Belt")])], "p1");

async function openBrowser() {
  const app = await renderApp({ state: STATE }, userEvent.setup(), new FakeCatalogue([CROPS, TOOLS]));
  await screen.findByRole("listitem", { name: "Better Crops" });
  return app;
}

type App = Awaited<ReturnType<typeof openBrowser>>;

/** Leaves the Mod Browser for another tab and comes back once its listing is shown again. */
async function leaveAndReturn(app: App, via = "Settings") {
  await app.openTab(via);
  expect(screen.queryByRole("heading", { name: "📦 Mod Browser" })).toBeNull();
  await app.openTab("Mod Browser");
  await screen.findByRole("listitem", { name: "Better Crops" });
}

const card = (name: string) => screen.getByRole("listitem", { name });
const cardButton = (name: string, label: string) => within(card(name)).getByRole("button", { name: label });
/** The card's progress bar's value; null while it shows none. */
const shownPct = (name: string) => within(card(name)).queryByRole("progressbar")?.getAttribute("aria-valuenow") ?? null;
const menuButton = () => screen.getByRole("button", { name: /^Install into profile:/ });

async function chooseTarget(app: App, profile: string) {
  await app.user.click(menuButton());
  await app.user.click(screen.getByRole("option", { name: profile }));
}

/** Starts installing Better Crops, holds its download and lets it report 42 %. */
async function startHeldInstallAt42(app: App) {
  const held = app.backend.hold("download_mod_to_profile");
  await app.user.click(cardButton("Better Crops", "⬇ Install"));
  await held.arrived;
  act(() => app.backend.emit("download-progress", { hash: CROPS.hash, pct: 42 }));
  await waitFor(() => expect(shownPct("Better Crops")).toBe("42"));
  return held;
}

describe("Mod Browser across tab switches", () => {
  it("keeps a running download's progress and its outcome", async () => {
    const app = await openBrowser();
    const held = await startHeldInstallAt42(app);

    await leaveAndReturn(app);
    expect(shownPct("Better Crops")).toBe("42");
    expect(within(card("Better Crops")).getByText("Downloading… 42%")).toBeInTheDocument();
    expect(cardButton("Better Crops", "…")).toBeDisabled();
    expect(within(card("Better Crops")).getByRole("checkbox")).toBeDisabled();

    // Progress that arrives while the tab is away, and the outcome, are shown on return.
    await app.openTab("Profiles");
    act(() => app.backend.emit("download-progress", { hash: CROPS.hash, pct: 77 }));
    await leaveAndReturn(app);
    await waitFor(() => expect(shownPct("Better Crops")).toBe("77"));

    await app.openTab("Profiles");
    held.release();
    await app.waitForLine("✅ Better Crops v1.2.0 installed.");
    await leaveAndReturn(app);
    expect(within(card("Better Crops")).getByText("✅ Installed", { selector: ".mod-card-status" })).toBeInTheDocument();
    expect(card("Better Crops")).toHaveClass("sdv-mod-installed");
  });

  it("keeps a failed download's text, and the card can be tried again", async () => {
    const app = await openBrowser();
    app.backend.failNext("download_mod_to_profile", "Download failed with status: 500 Internal Server Error");
    await app.user.click(cardButton("Better Crops", "⬇ Install"));
    await within(card("Better Crops")).findByText("❌ Download failed with status: 500 Internal Server Error");

    await leaveAndReturn(app);
    expect(within(card("Better Crops")).getByText("❌ Download failed with status: 500 Internal Server Error")).toHaveClass(
      "mod-card-status",
    );
    await app.user.click(cardButton("Better Crops", "⬇ Install"));
    await waitFor(() => expect(card("Better Crops")).toHaveClass("sdv-mod-installed"));
  });

  it("keeps the chosen target profile and the selection", async () => {
    const app = await openBrowser();
    await chooseTarget(app, "Other");
    await app.user.click(within(card("Better Crops")).getByRole("checkbox", { name: "Select Better Crops" }));

    await leaveAndReturn(app, "Upload Mod");
    expect(menuButton()).toHaveTextContent("Other▼");
    expect(within(card("Better Crops")).getByRole("checkbox", { name: "Select Better Crops" })).toBeChecked();
    // Tool Belt is in "Other", so the batch is Better Crops alone, and it goes into "Other".
    await app.user.click(screen.getByRole("button", { name: "⬇ Install Selected (1)" }));
    await waitFor(() => expect(card("Better Crops")).toHaveClass("sdv-mod-installed"));
    expect(app.backend.callsTo("download_mod_to_profile").map((a) => [a.profileId, a.modRef.name])).toEqual([
      ["p2", "Better Crops"],
    ]);
  });

  it("never starts a second download of a mod into the profile it is still downloading into", async () => {
    const app = await openBrowser();
    const held = app.backend.hold("download_mod_to_profile");
    await app.user.click(cardButton("Better Crops", "⬇ Install"));
    await held.arrived;

    await leaveAndReturn(app);
    // Neither the card nor a batch that names the mod can start it again.
    expect(cardButton("Better Crops", "…")).toBeDisabled();
    await app.user.click(within(card("Tool Belt")).getByRole("checkbox", { name: "Select Tool Belt" }));
    expect(await screen.findByRole("button", { name: "⬇ Install Selected (1)" })).toBeDisabled();
    held.release();
    await waitFor(() => expect(card("Better Crops")).toHaveClass("sdv-mod-installed"));
    expect(app.backend.callsTo("download_mod_to_profile")).toHaveLength(1);
  });
});

describe("Mod Browser marks follow the target profile", () => {
  it("shows a download into one profile only while that profile is the target", async () => {
    const app = await openBrowser();
    const held = await startHeldInstallAt42(app);

    await chooseTarget(app, "Other");
    // While a download runs, the cards are drawn again at the next frame.
    await waitFor(() => expect(shownPct("Better Crops")).toBeNull());
    expect(card("Better Crops")).not.toHaveTextContent("Downloading");
    expect(cardButton("Better Crops", "⬇ Install")).toBeEnabled();

    await chooseTarget(app, "Farm");
    await waitFor(() => expect(shownPct("Better Crops")).toBe("42"));
    held.release();
    await waitFor(() => expect(card("Better Crops")).toHaveClass("sdv-mod-installed"));

    // The outcome belongs to "Farm" too: "Other" neither holds the mod nor shows its record.
    await chooseTarget(app, "Other");
    expect(card("Better Crops")).not.toHaveClass("sdv-mod-installed");
    expect(within(card("Better Crops")).queryByText("✅ Installed")).toBeNull();
  });
});
