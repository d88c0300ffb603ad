// A profile card shows what its Mods folder holds and removes entries of it; its folder can be
// shown in the file manager; the keyboard keeps its place after an activation.
import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeBackend } from "../../test/fakeBackend";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import { wholeText } from "../../test/wholeText";
import { FOLDER_EMPTY } from "./ProfileContents";
import { WHAT_A_PROFILE_IS } from "./ProfilesView";

const ALPHA = makeMod("Alpha");
const BETA = makeMod("Beta", { version: "2.0" });
const STATE = makeState([makeProfile("p1", "Farm", [ALPHA, BETA]), makeProfile("p2", "Empty")], "p1");

/** Farm's folder holds Alpha and a folder added by hand; Beta's entry has gone from the disk. */
async function openProfiles(state = STATE) {
  const backend = new FakeBackend({ state });
  backend.entrySizes.set(`p1/${ALPHA.file_name}`, 4096);
  backend.entrySizes.set("p1/HandMade", 3000);
  const app = await renderApp(backend);
  await app.openTab("Profiles");
  await app.waitForLine("SMAPI not detected.");
  await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
  return app;
}

type App = Awaited<ReturnType<typeof openProfiles>>;

const card = (name: string) => screen.getByRole("listitem", { name });
const contentsOf = (name: string) => screen.getByRole("region", { name: `Mods folder of ${name}` });
const rows = (name: string) =>
  within(contentsOf(name))
    .queryAllByRole("listitem")
    .map((row) => row.textContent);

async function openContents(app: App, name: string) {
  await app.user.click(within(card(name)).getByRole("button", { name: /contents/ }));
  await waitFor(() => expect(within(contentsOf(name)).queryByText("Reading the Mods folder…")).toBeNull());
}

describe("Profiles view: with no profile yet", () => {
  it("says what a profile is", async () => {
    await openProfiles(makeState([]));
    expect(screen.getByText("No profiles yet. Create one above!")).toBeInTheDocument();
    expect(screen.getByText(WHAT_A_PROFILE_IS)).toBeInTheDocument();
  });
});

describe("Profiles view: what a profile holds", () => {
  it("lists the catalogue mods in the state's order, then what came another way", async () => {
    const app = await openProfiles();
    const toggle = within(card("Farm")).getByRole("button", { name: "Show contents" });
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    await openContents(app, "Farm");
    expect(within(card("Farm")).getByRole("button", { name: "Hide contents" })).toHaveAttribute("aria-expanded", "true");
    expect(rows("Farm")).toEqual([
      "Alphav1.0.0 · 4.0 KBRemove",
      "Betav2.0 · missing from the folderRemove",
      "HandMade2.9 KB · not from the catalogueRemove",
    ]);
    expect(app.backend.callsTo("list_profile_contents")).toEqual([{ profileId: "p1" }]);

    await openContents(app, "Empty");
    expect(within(contentsOf("Empty")).getByText(FOLDER_EMPTY)).toBeInTheDocument();
  });

  it.each([
    [
      "an entry that came another way, by its name",
      "HandMade",
      '"HandMade"',
      { command: "remove_profile_entry", args: { profileId: "p1", fileName: "HandMade" } },
      "2 mods",
    ],
    [
      "a catalogue mod, by its hash",
      "Alpha",
      "Alpha v1.0.0",
      { command: "remove_mod_from_profile", args: { profileId: "p1", modHash: ALPHA.hash } },
      "1 mod",
    ],
  ] as const)("removes %s, after asking", async (_case, row, label, call, count) => {
    const app = await openProfiles();
    await openContents(app, "Farm");
    app.backend.answerDialogs(true);
    await app.user.click(within(contentsOf("Farm")).getByRole("button", { name: `Remove ${row}` }));

    await waitFor(() => expect(within(contentsOf("Farm")).queryByRole("listitem", { name: row })).toBeNull());
    expect(app.backend.dialogCalls[app.backend.dialogCalls.length - 1]).toEqual({
      kind: "confirm",
      options: { message: `Remove ${label} from this profile? This cannot be undone.` },
    });
    expect(app.backend.callsTo(call.command)).toEqual([call.args]);
    expect(card("Farm")).toHaveTextContent(count);
    expect(await app.consoleLines()).toEqual([
      `Removing ${label} from profile "Farm"…`,
      `${label} removed from profile "Farm".`,
    ]);
    // The removed row's button is gone: the nearest row left, Beta, has the focus.
    expect(within(contentsOf("Farm")).getByRole("button", { name: "Remove Beta" })).toHaveFocus();
  });

  it("after removing the last entry the list's heading has the focus", async () => {
    const app = await openProfiles(makeState([makeProfile("p1", "Farm", [ALPHA])], "p1"));
    app.backend.entrySizes.delete("p1/HandMade");
    await openContents(app, "Farm");
    app.backend.answerDialogs(true);
    await app.user.click(within(contentsOf("Farm")).getByRole("button", { name: "Remove Alpha" }));
    await waitFor(() => expect(within(contentsOf("Farm")).getByText(FOLDER_EMPTY)).toBeInTheDocument());
    expect(within(contentsOf("Farm")).getByRole("heading", { name: "In the Mods folder" })).toHaveFocus();
  });

  it("a refused question removes nothing", async () => {
    const app = await openProfiles();
    await openContents(app, "Farm");
    app.backend.answerDialogs(false);
    await app.user.click(within(contentsOf("Farm")).getByRole("button", { name: "Remove HandMade" }));
    await waitFor(() => expect(app.backend.dialogCalls).toHaveLength(1));
    expect(app.backend.callsTo("remove_profile_entry")).toEqual([]);
    expect(rows("Farm")).toHaveLength(3);
  });

  it("says why a removal failed, in one console line with the system's text", async () => {
    const app = await openProfiles();
    await openContents(app, "Farm");
    app.backend.answerDialogs(true).failNext("remove_profile_entry", "Permission denied (os error 13)");
    await app.user.click(within(contentsOf("Farm")).getByRole("button", { name: "Remove HandMade" }));
    const why = "The system did not allow the change: check that your account may write to that folder and try again.";
    expect(await within(contentsOf("Farm")).findByText(wholeText(`❌ Failed to remove "HandMade". ${why}`))).toHaveClass(
      "sdv-error",
    );
    expect(rows("Farm")).toHaveLength(3);
    expect(await app.consoleLines()).toEqual([
      'Removing "HandMade" from profile "Farm"…',
      `❌ Remove failed: Failed to remove "HandMade". Permission denied (os error 13) — ${why}`,
    ]);
  });

  it("says why the folder could not be read", async () => {
    const app = await openProfiles();
    app.backend.failNext("list_profile_contents", "Profile 'p1' not found");
    await app.user.click(within(card("Farm")).getByRole("button", { name: /contents/ }));
    expect(
      await within(contentsOf("Farm")).findByText(wholeText("❌ Could not read the Mods folder. Profile 'p1' not found")),
    ).toBeInTheDocument();
  });
});

describe("Profiles view: the profile's folder", () => {
  it("asks the shell to show it", async () => {
    const app = await openProfiles();
    await app.user.click(within(card("Empty")).getByRole("button", { name: /Open folder/ }));
    await waitFor(() => expect(app.backend.openedFolders).toEqual(["p2"]));
    expect(within(card("Empty")).queryByText(/Failed to open/)).toBeNull();
  });

  it("says why it could not be shown", async () => {
    const app = await openProfiles();
    app.backend.failOpenFolder("No file manager could be started");
    await app.user.click(within(card("Farm")).getByRole("button", { name: /Open folder/ }));
    expect(
      await within(card("Farm")).findByText(wholeText("❌ Failed to open the folder. No file manager could be started")),
    ).toBeInTheDocument();
    expect(await app.consoleLines()).toEqual([
      "❌ Open folder failed: Failed to open the folder. No file manager could be started",
    ]);
  });
});

describe("Profiles view: activation", () => {
  it("gives the focus to the card's heading once its Activate button is gone", async () => {
    const app = await openProfiles();
    within(card("Empty")).getByRole("button", { name: "Activate" }).focus();
    await app.user.keyboard("{Enter}");
    await waitFor(() => expect(card("Empty")).toHaveTextContent("● Active"));
    await waitFor(() => expect(within(card("Empty")).getByRole("heading", { name: "Empty" })).toHaveFocus());
  });

  it("explains a folder in the way, and gives the focus back to Activate", async () => {
    const app = await openProfiles();
    app.backend.failNext("switch_profile", "Directory not empty (os error 39)");
    const activate = within(card("Empty")).getByRole("button", { name: "Activate" });
    activate.focus();
    await app.user.keyboard("{Enter}");
    const mods = "The game folder already holds a folder named 'Mods.bak' from an earlier run: move it away and try again.";
    expect(await screen.findByText(wholeText(`❌ Failed to switch profile. ${mods}`))).toHaveClass("sdv-error");
    await waitFor(() => expect(within(card("Empty")).getByRole("button", { name: "Activate" })).toHaveFocus());
    expect(await app.consoleLines()).toEqual([
      'Switching to profile "Empty"…',
      `❌ Switch profile failed: Failed to switch profile. Directory not empty (os error 39) — ${mods}`,
    ]);
  });
});
