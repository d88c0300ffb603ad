import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { listingTimedOut, NOT_A_LISTING } from "../../catalogue";
import { ModBrowserStore } from "../../state/modBrowserStore";
import type { BridgeOperations } from "../../state/operations";
import { CATALOGUE_URL, FakeCatalogue, jsonReply, makeEntry } from "../../test/fakeCatalogue";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import { wholeText } from "../../test/wholeText";
import { ModBrowserView } from "./ModBrowserView";
import { catalogueUnreachable } from "./useCatalogueListing";

const CROPS = makeEntry("Better Crops", { version: "1.2.0", size: 1536 });
const FISH = makeEntry("Fish Finder", { version: "0.9", size: 5 * 1024 * 1024, fileName: "FishFinder.dll" });
const TOOLS = makeEntry("Tool Belt", { version: "3.0.1", size: 100 });
const ENTRIES = [CROPS, FISH, TOOLS];

// "Farm" is active and already holds Fish Finder; "Other" holds Tool Belt.
const STATE = makeState(
  [
    makeProfile("p1", "Farm", [makeMod("Fish Finder")]),
    makeProfile("p2", "Other", [makeMod("Tool Belt")]),
  ],
  "p1",
);

async function openBrowser({ state = STATE, entries = ENTRIES as unknown[] } = {}) {
  const catalogue = new FakeCatalogue(entries);
  const app = await renderApp({ state }, userEvent.setup(), catalogue);
  await app.waitForLine("SMAPI not detected.");
  return app;
}

/** The view alone, with its own session over `download`, for what the whole page cannot stage. */
function sessionOver(download: BridgeOperations["downloadAndInstallMod"] = vi.fn(), onLog = vi.fn()) {
  return { session: new ModBrowserStore(download, onLog), onLog };
}

const card = (name: string) => screen.getByRole("listitem", { name });
const inCard = (name: string, role: "button" | "checkbox", label: string | RegExp) =>
  within(card(name)).getByRole(role, { name: label });
const cardNames = () => screen.queryAllByRole("listitem").map((li) => li.getAttribute("aria-label"));
const menuButton = () => screen.getByRole("button", { name: /^Install into profile:/ });
/** The error box (class sdv-error) whose message line reads `text`. */
async function errorBox(text: string) {
  return (await screen.findByText(wholeText(text))).closest(".sdv-error");
}

describe("Mod Browser: listing", () => {
  it("shows every entry in the server's order with its version, size and hash", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toEqual(["Better Crops", "Fish Finder", "Tool Belt"]));

    expect(card("Better Crops")).toHaveTextContent("v1.2.0 · 1.5 KB");
    expect(card("Fish Finder")).toHaveTextContent("v0.9 · 5.0 MB");
    expect(card("Tool Belt")).toHaveTextContent("v3.0.1 · 100 B");
    const hash = within(card("Better Crops")).getByText(CROPS.hash);
    expect(hash).toHaveAttribute("title", `SHA-256: ${CROPS.hash}`);
    expect(inCard("Better Crops", "button", "Copy SHA-256 hash")).toHaveAttribute("title", "Copy full SHA-256 hash");
    expect(screen.getByRole("button", { name: "↻ Refresh" })).toBeEnabled();
    // A first page is asked for; this server answers its whole listing, which is shown as it is.
    expect(app.catalogue.listRequests()).toEqual([`${CATALOGUE_URL}/api/mods?limit=200`]);

    const lines = await app.consoleLines();
    expect(lines).toContain("Fetching mod list from server…");
    expect(lines).toContain("Loaded 3 mod(s) from server.");
  });

  it("shows the loading line and a disabled refresh while the listing is under way", async () => {
    const catalogue = new FakeCatalogue(ENTRIES);
    const held = catalogue.hold("list");
    await renderApp({ state: STATE }, userEvent.setup(), catalogue);
    await held.arrived;

    expect(screen.getByRole("button", { name: "Loading…" })).toBeDisabled();
    expect(screen.getByText("Loading mods from server…")).toHaveClass("sdv-blink");
    expect(screen.queryByText(/No mods found/)).toBeNull();

    held.release();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    expect(screen.queryByText("Loading mods from server…")).toBeNull();
  });

  it("shows the empty card for an empty catalogue", async () => {
    await openBrowser({ entries: [] });
    expect(await screen.findByText("No mods found on the server. Upload some mods first!")).toHaveClass("sdv-card");
    expect(cardNames()).toEqual([]);
  });

  it("leaves out entries it cannot read and says how many in one console line", async () => {
    const app = await openBrowser({ entries: [CROPS, { name: "No hash", version: "1", fileName: "x", size: 1 }, null, TOOLS] });
    await waitFor(() => expect(cardNames()).toEqual(["Better Crops", "Tool Belt"]));
    const lines = await app.consoleLines();
    expect(lines.slice(lines.indexOf("Loaded 2 mod(s) from server."))).toEqual([
      "Loaded 2 mod(s) from server.",
      "⚠️ 2 catalogue entries could not be read and are not shown.",
    ]);
  });

  it.each([
    ["an HTTP error", jsonReply(500, { error: "disk" }, "Internal Server Error"), "Failed to list mods: Internal Server Error", ""],
    ["a body that is not a list", jsonReply(200, { mods: [] }), NOT_A_LISTING, ""],
    ["a refused connection", new TypeError("Failed to fetch"), catalogueUnreachable(CATALOGUE_URL), " (Failed to fetch)"],
  ])("shows %s in the error box, keeps the list, and refresh recovers", async (_case, answer, message, rawInLog) => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));

    app.catalogue.answerNext("list", answer);
    await app.user.click(screen.getByRole("button", { name: "↻ Refresh" }));
    expect(await errorBox(`⚠️ ${message}`)).toBeInTheDocument();
    expect(cardNames()).toHaveLength(3);
    expect(screen.queryByText(/No mods found/)).toBeNull();
    expect((await app.consoleLines()).pop()).toBe(`Error loading mods: ${message}${rawInLog}`);

    app.catalogue.listing = [TOOLS];
    await app.user.click(screen.getByRole("button", { name: "↻ Refresh" }));
    await waitFor(() => expect(cardNames()).toEqual(["Tool Belt"]));
    expect(screen.queryByText(wholeText(`⚠️ ${message}`))).toBeNull();
  });

  it("a failure that is not an error object reads as a failed connection; an empty list shows only the box", async () => {
    const catalogue = new FakeCatalogue();
    vi.stubGlobal("fetch", () => Promise.reject("reset"));
    const { session, onLog } = sessionOver();
    render(<ModBrowserView backendUrl={CATALOGUE_URL} activeProfile={null} profiles={[]} session={session} onLog={onLog} />);
    expect(await screen.findByText(wholeText("⚠️ Failed to connect to backend."))).toBeInTheDocument();
    expect(screen.queryByText(/No mods found/)).toBeNull();
    expect(onLog).toHaveBeenLastCalledWith("Error loading mods: Failed to connect to backend.");
    expect(catalogue.requests).toEqual([]);
  });

  it("gives up on a listing that does not answer in time, says so, and refresh tries again", async () => {
    const catalogue = new FakeCatalogue([CROPS]).install();
    catalogue.hold("list"); // never released: the server accepted the request and went quiet
    const { session, onLog } = sessionOver();
    render(
      <ModBrowserView
        backendUrl={CATALOGUE_URL}
        activeProfile={null}
        profiles={[]}
        session={session}
        onLog={onLog}
        listingTimeoutMs={60}
      />,
    );
    expect(screen.getByText("Loading mods from server…")).toBeInTheDocument();

    const message = listingTimedOut(60);
    expect(await errorBox(`⚠️ ${message}`)).toBeInTheDocument();
    expect(screen.queryByText("Loading mods from server…")).toBeNull();
    expect(onLog).toHaveBeenLastCalledWith(`Error loading mods: ${message}`);

    await userEvent.setup().click(screen.getByRole("button", { name: "↻ Refresh" }));
    await waitFor(() => expect(cardNames()).toEqual(["Better Crops"]));
    expect(screen.queryByText(wholeText(`⚠️ ${message}`))).toBeNull();
  });

  it("fetches again from the new address when the catalogue address changes", async () => {
    const catalogue = new FakeCatalogue([CROPS]).install();
    const props = { activeProfile: null, profiles: [], ...sessionOver() };
    const view = render(<ModBrowserView backendUrl={`${CATALOGUE_URL}/`} {...props} />);
    await waitFor(() => expect(cardNames()).toEqual(["Better Crops"]));
    view.rerender(<ModBrowserView backendUrl="http://127.0.0.1:6000" {...props} />);
    await waitFor(() => expect(catalogue.listRequests()).toHaveLength(2));
    expect(catalogue.listRequests()).toEqual([`${CATALOGUE_URL}/api/mods?limit=200`, "http://127.0.0.1:6000/api/mods?limit=200"]);
  });

  it("copies the whole hash to the clipboard", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    await app.user.click(inCard("Tool Belt", "button", "Copy SHA-256 hash"));
    expect(await navigator.clipboard.readText()).toBe(TOOLS.hash);
  });
});

describe("Mod Browser: target profile", () => {
  it("targets the active profile, marks what it holds, and follows another choice", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    expect(menuButton()).toHaveTextContent("Farm▼");

    // Fish Finder is in "Farm": marker, no checkbox, no install button.
    expect(card("Fish Finder")).toHaveClass("sdv-mod-card", "sdv-mod-installed");
    expect(card("Fish Finder")).toHaveTextContent("✅ Installed");
    expect(within(card("Fish Finder")).queryByRole("checkbox")).toBeNull();
    expect(within(card("Fish Finder")).queryByRole("button", { name: "⬇ Install" })).toBeNull();
    expect(card("Tool Belt")).not.toHaveClass("sdv-mod-installed");
    expect(inCard("Tool Belt", "checkbox", "Select Tool Belt")).not.toBeChecked();

    await app.user.click(menuButton());
    expect(menuButton()).toHaveAttribute("aria-expanded", "true");
    expect(menuButton()).toHaveTextContent("Farm▲");
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["— Select profile —", "Farm", "Other"]);
    expect(screen.getByRole("option", { name: "Farm" })).toHaveAttribute("aria-selected", "true");

    await app.user.click(screen.getByRole("option", { name: "Other" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(menuButton()).toHaveTextContent("Other▼");
    expect(card("Tool Belt")).toHaveClass("sdv-mod-installed");
    expect(card("Fish Finder")).not.toHaveClass("sdv-mod-installed");
    expect(inCard("Fish Finder", "button", "⬇ Install")).toBeEnabled();
  });

  it("brings the active profile back when the empty choice is made", async () => {
    const app = await openBrowser();
    await app.user.click(menuButton());
    await app.user.click(screen.getByRole("option", { name: "— Select profile —" }));
    expect(menuButton()).toHaveTextContent("Farm▼");
  });

  it("folds the menu on a press outside it, not on one inside", async () => {
    const app = await openBrowser();
    await app.user.click(menuButton());
    await app.user.pointer({ keys: "[MouseLeft>]", target: screen.getByRole("listbox") });
    await app.user.pointer({ keys: "[/MouseLeft]" });
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await app.user.click(screen.getByText("Install into profile:"));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("without any active profile, install buttons are disabled and the batch asks for a profile", async () => {
    const app = await openBrowser({ state: makeState(STATE.profiles, null) });
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    expect(menuButton()).toHaveTextContent("— Select profile —▼");
    for (const name of ["Better Crops", "Fish Finder", "Tool Belt"]) expect(inCard(name, "button", "⬇ Install")).toBeDisabled();

    await app.user.click(inCard("Better Crops", "checkbox", "Select Better Crops"));
    const batch = screen.getByRole("button", { name: "⬇ Install Selected (1)" });
    expect(batch).toBeEnabled();
    await app.user.click(batch);
    await waitFor(() =>
      expect(app.backend.dialogCalls).toEqual([
        { kind: "message", options: { message: "Please select or create a profile first." } },
      ]),
    );
    expect(inCard("Better Crops", "checkbox", "Select Better Crops")).toBeChecked();
    expect(app.backend.callsTo("download_mod_to_profile")).toEqual([]);
  });
});

describe("Mod Browser: installing one mod", () => {
  it("shows progress, then the installed marker, and logs four lines", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
    const held = app.backend.hold("download_mod_to_profile");
    await app.user.click(inCard("Better Crops", "button", "⬇ Install"));
    const args = await held.arrived;

    expect(args).toEqual({
      profileId: "p1",
      url: `${CATALOGUE_URL}/api/mods/${CROPS.hash}`,
      fileName: "BetterCrops.zip",
      modRef: { name: "Better Crops", version: "1.2.0", hash: CROPS.hash, file_name: "BetterCrops.zip" },
    });
    // While anything installs, the cards are drawn again at the next frame.
    expect(await within(card("Better Crops")).findByRole("button", { name: "…" })).toBeDisabled();
    expect(inCard("Better Crops", "checkbox", "Select Better Crops")).toBeDisabled();
    expect(within(card("Better Crops")).getByText("Downloading…")).toHaveClass("mod-card-progress-text");

    const bar = () => within(card("Better Crops")).getByRole("progressbar", { name: "Installing Better Crops" });
    expect(bar()).toHaveAttribute("aria-valuenow", "0");
    // Several events within one frame: the card shows the latest of its own hash.
    act(() => {
      app.backend.emit("download-progress", { hash: CROPS.hash, pct: 17 });
      app.backend.emit("download-progress", { hash: CROPS.hash, pct: 42 });
      app.backend.emit("download-progress", { hash: FISH.hash, pct: 99 });
    });
    await waitFor(() => expect(bar()).toHaveAttribute("aria-valuenow", "42"));
    expect(within(card("Better Crops")).getByText("Downloading… 42%")).toBeInTheDocument();
    act(() => app.backend.emit("download-progress", { hash: CROPS.hash, pct: 100 }));
    await waitFor(() => expect(bar()).toHaveAttribute("aria-valuenow", "100"));
    expect(within(card("Better Crops")).getByText("Downloading…")).toBeInTheDocument();

    held.release();
    await waitFor(() => expect(card("Better Crops")).toHaveClass("sdv-mod-installed"));
    expect(card("Better Crops").querySelector(".sdv-progress-track")).toBeNull();
    // The record's text, then the installed marker.
    expect(within(card("Better Crops")).getAllByText("✅ Installed").map((e) => e.className)).toEqual([
      "mod-card-status",
      "mod-card-installed",
    ]);
    expect(await app.consoleLines()).toEqual([
      "Downloading Better Crops v1.2.0…",
      "Downloading Better Crops v1.2.0…",
      "Downloaded and installed Better Crops v1.2.0.",
      "✅ Better Crops v1.2.0 installed.",
    ]);
  });

  it("cancels a running download from its card: the card is as before and the console says so once", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    const held = app.backend.hold("download_mod_to_profile");
    await app.user.click(inCard("Better Crops", "button", "⬇ Install"));
    await held.arrived;
    act(() => app.backend.emit("download-progress", { hash: CROPS.hash, pct: 40 }));

    await app.user.click(await within(card("Better Crops")).findByRole("button", { name: "Cancel the download of Better Crops" }));

    expect(await within(card("Better Crops")).findByRole("button", { name: "⬇ Install" })).toBeEnabled();
    expect(card("Better Crops").querySelector(".sdv-progress-track")).toBeNull();
    expect(card("Better Crops")).not.toHaveTextContent("❌");
    expect(card("Better Crops")).not.toHaveClass("sdv-mod-installed");
    expect((await app.consoleLines()).slice(-1)).toEqual(["⏹ Download of Better Crops cancelled."]);
    expect((await app.consoleLines()).filter((line) => line.startsWith("❌"))).toEqual([]);
    expect(app.backend.state.profiles[0]!.mods.map((m) => m.hash)).not.toContain(CROPS.hash);
  });

  it("keeps the final text when progress arrives just before the answer", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    app.backend.downloadProgress = [30, 60, 100];
    await app.user.click(inCard("Better Crops", "button", "⬇ Install"));
    await waitFor(() => expect(card("Better Crops")).toHaveClass("sdv-mod-installed"));
    // Two frames later nothing has written over the record.
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    expect(within(card("Better Crops")).getByText("✅ Installed", { selector: ".mod-card-status" })).toBeInTheDocument();
  });

  it("shows the backend's text on failure and can be tried again", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    app.backend.failNext("download_mod_to_profile", "Download failed with status: 404 Not Found");
    await app.user.click(inCard("Tool Belt", "button", "⬇ Install"));

    expect(await within(card("Tool Belt")).findByText("❌ Download failed with status: 404 Not Found")).toHaveClass(
      "mod-card-status",
    );
    expect(inCard("Tool Belt", "button", "⬇ Install")).toBeEnabled();
    expect(card("Tool Belt")).not.toHaveClass("sdv-mod-installed");
    expect((await app.consoleLines()).pop()).toBe("❌ Failed to install Tool Belt: Download failed with status: 404 Not Found");

    await app.user.click(inCard("Tool Belt", "button", "⬇ Install"));
    await waitFor(() => expect(card("Tool Belt")).toHaveClass("sdv-mod-installed"));
  });

  it("shows an error object's own message", async () => {
    const user = userEvent.setup();
    new FakeCatalogue([CROPS]).install();
    const { session, onLog } = sessionOver(() => Promise.reject(new Error("disk on fire")));
    render(
      <ModBrowserView
        backendUrl={CATALOGUE_URL}
        activeProfile={STATE.profiles[0]!}
        profiles={STATE.profiles}
        session={session}
        onLog={onLog}
      />,
    );
    await user.click(await screen.findByRole("button", { name: "⬇ Install" }));
    expect(await screen.findByText("❌ disk on fire")).toBeInTheDocument();
    expect(onLog).toHaveBeenLastCalledWith("❌ Failed to install Better Crops: disk on fire");
  });
});

describe("Mod Browser: batch", () => {
  const MANY = ["Alpha", "Beta", "Gamma", "Delta"].map((name) => makeEntry(name));

  it("starts every selected mod at once, clears the selection, and one failure does not stop the rest", async () => {
    const app = await openBrowser({ entries: [...MANY, FISH] });
    await waitFor(() => expect(cardNames()).toHaveLength(5));
    for (const name of ["Delta", "Alpha", "Gamma"]) await app.user.click(inCard(name, "checkbox", `Select ${name}`));
    // Ticking and unticking leaves Beta out.
    await app.user.click(inCard("Beta", "checkbox", "Select Beta"));
    await app.user.click(inCard("Beta", "checkbox", "Select Beta"));

    const holds = [0, 1, 2].map(() => app.backend.hold("download_mod_to_profile"));
    await app.user.click(screen.getByRole("button", { name: "⬇ Install Selected (3)" }));
    const started = await Promise.all(holds.map((h) => h.arrived));

    // All three are under way before any has ended, in list order.
    expect(started.map((a) => (a.modRef as { name: string }).name)).toEqual(["Alpha", "Gamma", "Delta"]);
    expect(screen.queryByRole("button", { name: /Install Selected/ })).toBeNull();
    for (const name of ["Alpha", "Beta", "Gamma", "Delta"]) expect(inCard(name, "checkbox", `Select ${name}`)).not.toBeChecked();

    // A new selection during the batch shows its button, disabled until the batch has ended.
    await app.user.click(inCard("Beta", "checkbox", "Select Beta"));
    expect(await screen.findByRole("button", { name: "⬇ Install Selected (1)" })).toBeDisabled();

    holds[1]!.fail("Download failed with status: 500 Internal Server Error");
    holds[0]!.release();
    holds[2]!.release();
    await waitFor(() => expect(card("Delta")).toHaveClass("sdv-mod-installed"));
    expect(card("Alpha")).toHaveClass("sdv-mod-installed");
    expect(card("Gamma")).toHaveTextContent("❌ Download failed with status: 500 Internal Server Error");
    await waitFor(() => expect(screen.getByRole("button", { name: "⬇ Install Selected (1)" })).toBeEnabled());
    expect(app.backend.state.profiles[0]!.mods.map((m) => m.name)).toEqual(["Fish Finder", "Alpha", "Delta"]);
  });

  it("counts only selected mods that the target does not hold", async () => {
    const app = await openBrowser();
    await waitFor(() => expect(cardNames()).toHaveLength(3));
    await app.user.click(inCard("Tool Belt", "checkbox", "Select Tool Belt"));
    await app.user.click(inCard("Better Crops", "checkbox", "Select Better Crops"));
    expect(screen.getByRole("button", { name: "⬇ Install Selected (2)" })).toBeEnabled();

    // "Other" already holds Tool Belt: it leaves the batch while it is the target.
    await app.user.click(menuButton());
    await app.user.click(screen.getByRole("option", { name: "Other" }));
    expect(screen.getByRole("button", { name: "⬇ Install Selected (1)" })).toBeInTheDocument();

    await app.user.click(screen.getByRole("button", { name: "⬇ Install Selected (1)" }));
    await waitFor(() => expect(card("Better Crops")).toHaveClass("sdv-mod-installed"));
    expect(app.backend.callsTo("download_mod_to_profile").map((a) => a.profileId)).toEqual(["p2"]);
    // The whole selection was cleared, the ticked installed entry included.
    await app.user.click(menuButton());
    await app.user.click(screen.getByRole("option", { name: "Farm" }));
    expect(inCard("Tool Belt", "checkbox", "Select Tool Belt")).not.toBeChecked();
    expect(screen.queryByRole("button", { name: /Install Selected/ })).toBeNull();
  });
});
