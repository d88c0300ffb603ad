// What the Mod Browser tells a player beyond its listing: why the catalogue cannot be had and what
// to do, why install buttons cannot be used, how a batch comes along, and where the keyboard is.
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { CATALOGUE_URL, FakeCatalogue, jsonReply, makeEntry } from "../../test/fakeCatalogue";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import { wholeText } from "../../test/wholeText";
import { NO_PROFILE_CHOSEN, NO_PROFILE_YET } from "./ModBrowserView";
import { COPIED_SHOWN_MS } from "./ModCard";
import { catalogueUnreachable } from "./useCatalogueListing";

const CROPS = makeEntry("Better Crops");
const FISH = makeEntry("Fish Finder");
const TOOLS = makeEntry("Tool Belt");
const STATE = makeState([makeProfile("p1", "Farm", [makeMod("Fish Finder")]), makeProfile("p2", "Other")], "p1");

async function openBrowser({ state = STATE, catalogue = new FakeCatalogue([CROPS, FISH, TOOLS]) } = {}) {
  const app = await renderApp({ state }, userEvent.setup(), catalogue);
  await app.waitForLine("SMAPI not detected.");
  return app;
}

const card = (name: string) => screen.getByRole("listitem", { name });
const install = (name: string) => within(card(name)).getByRole("button", { name: "⬇ Install" });
const cardNames = () => screen.queryAllByRole("listitem").map((li) => li.getAttribute("aria-label"));
const menuButton = () => screen.getByRole("button", { name: /^Install into profile:/ });

describe("Mod Browser: a catalogue that cannot be had", () => {
  it("says which server does not answer, and Retry fetches again", async () => {
    const catalogue = new FakeCatalogue([CROPS]).answerNext("list", new TypeError("Failed to fetch"));
    const app = await openBrowser({ catalogue });
    const message = `⚠️ ${catalogueUnreachable(CATALOGUE_URL)}`;
    const box = (await screen.findByText(wholeText(message))).closest(".sdv-error") as HTMLElement;
    expect(box).not.toBeNull();
    expect(box).not.toHaveTextContent("Failed to fetch");
    expect((await app.consoleLines()).filter((line) => line.startsWith("Error loading mods"))).toEqual([
      `Error loading mods: ${catalogueUnreachable(CATALOGUE_URL)} (Failed to fetch)`,
    ]);

    await app.user.click(within(box).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(cardNames()).toEqual(["Better Crops"]));
    expect(screen.queryByText(wholeText(message))).toBeNull();
    expect(app.catalogue.listRequests()).toHaveLength(2);
    // Retry went with its box: the refresh button keeps the keyboard's place.
    expect(screen.getByRole("button", { name: "↻ Refresh" })).toHaveFocus();
  });

  it("Settings shows the Settings tab with the address field ready", async () => {
    const catalogue = new FakeCatalogue().answerNext("list", new TypeError("Failed to fetch"));
    const app = await openBrowser({ catalogue });
    await app.user.click(await screen.findByRole("button", { name: "Settings" }));
    expect(screen.getByRole("button", { name: /🔧 Settings/ })).toHaveClass("sdv-nav-active");
    expect(screen.queryByRole("heading", { name: /Mod Browser/ })).toBeNull();
    expect(screen.getByLabelText("Backend URL")).toHaveFocus();
  });

  it.each([
    ["an HTTP error", jsonReply(500, {}, "Internal Server Error")],
    ["a body that is not a list", jsonReply(200, { mods: [] })],
  ])("offers no Retry or Settings for %s: the server did answer", async (_case, answer) => {
    const catalogue = new FakeCatalogue().answerNext("list", answer);
    await openBrowser({ catalogue });
    const box = await waitFor(() => document.querySelector(".mod-browser-error") as HTMLElement);
    expect(within(box).queryAllByRole("button")).toEqual([]);
  });

  it("puts its loading line on a plate, readable over the grass", async () => {
    const catalogue = new FakeCatalogue([CROPS]);
    catalogue.hold("list");
    await renderApp({ state: STATE }, userEvent.setup(), catalogue);
    expect(screen.getByText("Loading mods from server…")).toHaveClass("sdv-plate");
  });
});

describe("Mod Browser: install buttons say why they cannot be used", () => {
  it.each([
    ["no profile at all", makeState([]), NO_PROFILE_YET],
    ["profiles but none active or chosen", makeState(STATE.profiles, null), NO_PROFILE_CHOSEN],
  ])("with %s", async (_case, state, reason) => {
    await openBrowser({ state });
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    const note = screen.getByRole("note");
    expect(note).toHaveTextContent(reason);
    for (const name of ["Better Crops", "Tool Belt"]) {
      expect(install(name)).toBeDisabled();
      expect(install(name)).toHaveAttribute("title", reason);
      expect(install(name)).toHaveAccessibleDescription(reason);
    }
  });

  it("with a target profile says nothing against them", async () => {
    await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    expect(screen.queryByRole("note")).toBeNull();
    expect(install("Better Crops")).toBeEnabled();
    expect(install("Better Crops")).not.toHaveAttribute("title");
  });
});

describe("Mod Browser: a batch", () => {
  it("shows one line and bar where its button was, then what came of it", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    for (const name of ["Better Crops", "Tool Belt"]) await app.user.click(within(card(name)).getByRole("checkbox"));
    const holds = [0, 1].map(() => app.backend.hold("download_mod_to_profile"));
    await app.user.click(screen.getByRole("button", { name: "⬇ Install Selected (2)" }));
    await Promise.all(holds.map((h) => h.arrived));

    const status = screen.getByText("Installing 1 of 2…").closest('[role="status"]') as HTMLElement;
    expect(status).toHaveFocus();
    expect(within(status).getByRole("progressbar", { name: "Batch installation" })).toHaveAttribute("aria-valuenow", "0");

    holds[0]!.fail("No space left on device (os error 28)");
    await waitFor(() => expect(status).toHaveTextContent("Installing 2 of 2…"));
    expect(within(status).getByRole("progressbar")).toHaveAttribute("aria-valuenow", "1");

    holds[1]!.release();
    await waitFor(() => expect(status).toHaveTextContent("✅ 1 of 2 installed · ❌ 1 failed."));
    expect(within(status).queryByRole("progressbar")).toBeNull();
    expect(status).toHaveFocus();
    expect((await app.consoleLines()).pop()).toBe("✅ 1 of 2 installed · ❌ 1 failed.");
  });
});

describe("Mod Browser: a card", () => {
  it("says Copied for a moment after copying the hash", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    await app.user.click(within(card("Tool Belt")).getByRole("button", { name: "Copy SHA-256 hash" }));
    expect(await navigator.clipboard.readText()).toBe(TOOLS.hash);
    expect(within(card("Tool Belt")).getByText("Copied")).toBeInTheDocument();
    expect(within(card("Better Crops")).queryByText("Copied")).toBeNull();
    await waitFor(() => expect(within(card("Tool Belt")).queryByText("Copied")).toBeNull(), {
      timeout: COPIED_SHOWN_MS + 2000,
    });
  });

  it("explains a failure the player can act on, under the backend's own text", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    app.backend.failNext("download_mod_to_profile", "No space left on device (os error 28)");
    await app.user.click(install("Better Crops"));
    const why = "The disk is full: free some space and try again.";
    await waitFor(() => expect(card("Better Crops")).toHaveTextContent("❌ No space left on device (os error 28)"));
    expect(within(card("Better Crops")).getByText(why)).toBeInTheDocument();
    expect((await app.consoleLines()).pop()).toBe(
      `❌ Failed to install Better Crops: No space left on device (os error 28) — ${why}`,
    );
  });

  it.each([
    ["a finished install: the card's heading", () => undefined, () => within(card("Better Crops")).getByRole("heading")],
    ["a failed install: the install button, usable again", "Connection refused", () => install("Better Crops")],
  ])("after %s has the focus", async (_case, failure, focused) => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    const held = app.backend.hold("download_mod_to_profile");
    install("Better Crops").focus();
    await app.user.keyboard("{Enter}");
    await held.arrived;
    if (typeof failure === "string") held.fail(failure);
    else held.release();
    await waitFor(() => expect(within(card("Better Crops")).queryByText("…")).toBeNull());
    await waitFor(() => expect(focused()).toHaveFocus());
    expect(document.body).not.toHaveFocus();
  });
});

describe("Mod Browser: the profile menu by keyboard", () => {
  it("opens on the current entry, moves with the arrows, chooses with Enter, and gives the focus back", async () => {
    const app = await openBrowser();
    menuButton().focus();
    await app.user.keyboard("{ArrowDown}");
    expect(menuButton()).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("option", { name: "Farm" })).toHaveFocus();

    await app.user.keyboard("{ArrowDown}");
    expect(screen.getByRole("option", { name: "Other" })).toHaveFocus();
    await app.user.keyboard("{ArrowDown}");
    expect(screen.getByRole("option", { name: "Other" })).toHaveFocus();
    await app.user.keyboard("{Home}");
    expect(screen.getByRole("option", { name: "— Select profile —" })).toHaveFocus();
    await app.user.keyboard("{End}{Enter}");

    expect(screen.queryByRole("listbox")).toBeNull();
    expect(menuButton()).toHaveTextContent("Other▼");
    expect(menuButton()).toHaveFocus();
  });

  it("Escape folds it without a choice; Space opens it too", async () => {
    const app = await openBrowser();
    menuButton().focus();
    await app.user.keyboard(" ");
    expect(screen.getByRole("option", { name: "Farm" })).toHaveFocus();
    await app.user.keyboard("{ArrowUp}{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(menuButton()).toHaveTextContent("Farm▼");
    expect(menuButton()).toHaveFocus();
  });

  it("Tab leaves it folded", async () => {
    const app = await openBrowser();
    menuButton().focus();
    await app.user.keyboard("{Enter}");
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await act(() => app.user.tab());
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
