import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import { ProfilesView } from "./ProfilesView";
import { wholeText } from "../../test/wholeText";

const mods = [makeMod("A"), makeMod("B")];
const STATE = makeState(
  [makeProfile("p1", "Vanilla+"), makeProfile("p2", "Expanded", mods.slice(0, 1)), makeProfile("p3", "Chaos", mods)],
  "p1",
);

type App = Awaited<ReturnType<typeof renderApp>>;

async function openProfiles(state = STATE) {
  const app = await renderApp({ state });
  await app.openTab("Profiles");
  await app.waitForLine("SMAPI not detected.");
  await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
  return app;
}

const card = (name: string) => screen.getByRole("listitem", { name });
const inCard = (name: string, button: string) => within(card(name)).getByRole("button", { name: button });
const nameField = () => screen.getByPlaceholderText("Profile name…");
const NO_PERMISSION = "The system did not allow the change: check that your account may write to that folder and try again.";

describe("Profiles view: list", () => {
  it("shows every profile with its mod count and the active marker", async () => {
    await openProfiles();
    expect(screen.getAllByRole("listitem").map((li) => li.getAttribute("aria-label"))).toEqual([
      "Vanilla+",
      "Expanded",
      "Chaos",
    ]);
    expect(card("Vanilla+")).toHaveTextContent("0 mods");
    expect(card("Expanded")).toHaveTextContent("1 mod");
    expect(card("Expanded")).not.toHaveTextContent("1 mods");
    expect(card("Chaos")).toHaveTextContent("2 mods");

    expect(card("Vanilla+")).toHaveTextContent("● Active");
    expect(card("Vanilla+")).toHaveClass("profile-card-active");
    expect(within(card("Vanilla+")).queryByRole("button", { name: "Activate" })).toBeNull();
    expect(inCard("Vanilla+", "Delete")).toBeEnabled();
    expect(card("Chaos")).not.toHaveTextContent("● Active");
  });

  it("with no profiles shows only the creation card and the hint", async () => {
    await openProfiles(makeState([]));
    expect(screen.getByText("No profiles yet. Create one above!")).toBeInTheDocument();
    expect(screen.queryByRole("list")).toBeNull();
  });
});

describe("Profiles view: create", () => {
  it("sends the trimmed name, empties the field and lists the new profile", async () => {
    const app = await openProfiles();
    const create = screen.getByRole("button", { name: "+ Create" });
    expect(create).toBeDisabled();

    await app.user.type(nameField(), "  Farm Life  ");
    const held = app.backend.hold("create_profile");
    await app.user.click(create);
    expect(screen.getByRole("button", { name: "…" })).toBeDisabled();
    held.release();

    await waitFor(() => expect(card("Farm Life")).toHaveTextContent("0 mods"));
    expect(app.backend.callsTo("create_profile")).toEqual([{ name: "Farm Life" }]);
    expect(nameField()).toHaveValue("");
    expect(await app.consoleLines()).toEqual(['Creating profile "Farm Life"…', 'Profile "Farm Life" created.']);
  });

  it("creates on Enter, and Enter in a blank field does nothing", async () => {
    const app = await openProfiles();
    await app.user.type(nameField(), "   {Enter}");
    expect(app.backend.callsTo("create_profile")).toEqual([]);
    expect(screen.getByRole("button", { name: "+ Create" })).toBeDisabled();

    await app.user.clear(nameField());
    await app.user.type(nameField(), "Quick{Enter}");
    await waitFor(() => expect(card("Quick")).toBeInTheDocument());
  });

  it("shows its fixed text for a backend failure and keeps the typed name", async () => {
    const app = await openProfiles();
    app.backend.failNext("create_profile", "Permission denied (os error 13)");
    await app.user.type(nameField(), "Nope{Enter}");

    expect(await screen.findByText(wholeText(`❌ Failed to create profile. ${NO_PERMISSION}`))).toHaveClass("sdv-error");
    expect(nameField()).toHaveValue("Nope");
    expect(screen.getByRole("button", { name: "+ Create" })).toBeEnabled();
    // One line for the failure: the view's, with the backend's own text and what it means.
    expect(await app.consoleLines()).toEqual([
      'Creating profile "Nope"…',
      `❌ Create profile failed: Failed to create profile. Permission denied (os error 13) — ${NO_PERMISSION}`,
    ]);
  });

  it("ignores Enter while a creation is under way", async () => {
    const app = await openProfiles();
    const held = app.backend.hold("create_profile");
    await app.user.type(nameField(), "Farm{Enter}");
    await held.arrived;
    await app.user.type(nameField(), "{Enter}{Enter}");
    held.release();

    await waitFor(() => expect(card("Farm")).toBeInTheDocument());
    expect(app.backend.callsTo("create_profile")).toEqual([{ name: "Farm" }]);
    expect(screen.getAllByRole("listitem", { name: "Farm" })).toHaveLength(1);
  });
});

describe("Profiles view: rename", () => {
  it("edits in place, saves the trimmed name on Enter and ends editing", async () => {
    const app = await openProfiles();
    await app.user.click(inCard("Expanded", "Rename"));
    const field = within(card("Expanded")).getByRole("textbox");
    expect(field).toHaveValue("Expanded");
    expect(field).toHaveFocus();
    expect(within(card("Expanded")).queryByText("1 mod")).toBeNull();

    await app.user.clear(field);
    await app.user.type(field, "  Expanded Plus {Enter}");
    await waitFor(() => expect(card("Expanded Plus")).toHaveTextContent("1 mod"));
    expect(app.backend.callsTo("rename_profile")).toEqual([{ profileId: "p2", newName: "Expanded Plus" }]);
    expect(within(card("Expanded Plus")).queryByRole("textbox")).toBeNull();
  });

  it("keeps editing on a blank name, and Cancel changes nothing", async () => {
    const app = await openProfiles();
    await app.user.click(inCard("Chaos", "Rename"));
    const field = within(card("Chaos")).getByRole("textbox");
    await app.user.clear(field);
    await app.user.type(field, "   ");
    await app.user.click(inCard("Chaos", "Save"));
    expect(field).toBeInTheDocument();
    expect(app.backend.callsTo("rename_profile")).toEqual([]);

    await app.user.click(inCard("Chaos", "Cancel"));
    expect(within(card("Chaos")).queryByRole("textbox")).toBeNull();
    expect(card("Chaos")).toHaveTextContent("2 mods");
  });

  it("edits one profile at a time", async () => {
    const app = await openProfiles();
    await app.user.click(inCard("Chaos", "Rename"));
    await app.user.type(within(card("Chaos")).getByRole("textbox"), " typed");
    await app.user.click(inCard("Expanded", "Rename"));
    expect(within(card("Chaos")).queryByRole("textbox")).toBeNull();
    expect(within(card("Expanded")).getByRole("textbox")).toHaveValue("Expanded");
  });

  it("on failure keeps the row open with the typed name and shows its fixed text", async () => {
    const app = await openProfiles();
    app.backend.failNext("rename_profile", "Profile 'p3' not found");
    await app.user.click(inCard("Chaos", "Rename"));
    const field = within(card("Chaos")).getByRole("textbox");
    await app.user.type(field, " Mode{Enter}");

    expect(await screen.findByText(wholeText("❌ Failed to rename profile. Profile 'p3' not found"))).toBeInTheDocument();
    expect(within(card("Chaos")).getByRole("textbox")).toHaveValue("Chaos Mode");
    expect(inCard("Chaos", "Save")).toBeEnabled();
    expect((await app.consoleLines()).slice(-2)).toEqual([
      "Renaming profile to \"Chaos Mode\"…",
      "❌ Rename profile failed: Failed to rename profile. Profile 'p3' not found",
    ]);
  });
});

describe("Profiles view: keyboard", () => {
  it.each([
    ["Escape in the field", (app: App) => app.user.keyboard("{Escape}"), "Chaos", []],
    ["Cancel", (app: App) => app.user.click(inCard("Chaos", "Cancel")), "Chaos", []],
    ["Enter (saved)", (app: App) => app.user.keyboard("{Enter}"), "Chaos 2", [{ profileId: "p3", newName: "Chaos 2" }]],
    ["Save", (app: App) => app.user.click(inCard("Chaos", "Save")), "Chaos 2", [{ profileId: "p3", newName: "Chaos 2" }]],
  ])("%s ends the rename and gives the focus back to the card's Rename button", async (_case, end, name, calls) => {
    const app = await openProfiles();
    await app.user.click(inCard("Chaos", "Rename"));
    await app.user.type(within(card("Chaos")).getByRole("textbox"), " 2");
    await end(app);

    await waitFor(() => expect(inCard(name, "Rename")).toHaveFocus());
    expect(within(card(name)).queryByRole("textbox")).toBeNull();
    expect(app.backend.callsTo("rename_profile")).toEqual(calls);
  });

  it.each([
    ["a middle card: the next card's first button", "Expanded", "Chaos", "Activate"],
    ["the last card: the card before it", "Chaos", "Expanded", "Activate"],
    ["the active first card: the next card, now active", "Vanilla+", "Expanded", "Rename"],
  ])("after deleting %s", async (_case, deleted, next, button) => {
    const app = await openProfiles();
    app.backend.answerDialogs(true);
    await app.user.click(inCard(deleted, "Delete"));

    await waitFor(() => expect(screen.queryByRole("listitem", { name: deleted })).toBeNull());
    await waitFor(() => expect(inCard(next, button)).toHaveFocus());
    expect(within(card(next)).getAllByRole("button")[0]).toBe(inCard(next, button));
  });

  it("after deleting the only profile the creation field has the focus", async () => {
    const app = await openProfiles(makeState([makeProfile("p1", "Solo")], "p1"));
    app.backend.answerDialogs(true);
    await app.user.click(inCard("Solo", "Delete"));
    await waitFor(() => expect(nameField()).toHaveFocus());
  });
});

describe("Profiles view: delete", () => {
  it("asks first; a refusal changes and logs nothing", async () => {
    const app = await openProfiles();
    app.backend.answerDialogs(false);
    await app.user.click(inCard("Chaos", "Delete"));

    await waitFor(() => expect(app.backend.dialogCalls).toHaveLength(1));
    expect(app.backend.dialogCalls[0]).toEqual({
      kind: "confirm",
      options: { message: "Delete this profile? This cannot be undone." },
    });
    expect(app.backend.callsTo("delete_profile")).toEqual([]);
    expect(card("Chaos")).toBeInTheDocument();
    expect(await app.consoleLines()).toEqual([]);
  });

  it("deletes the active profile when confirmed and logs its name", async () => {
    const app = await openProfiles();
    app.backend.answerDialogs(true);
    await app.user.click(inCard("Vanilla+", "Delete"));

    await waitFor(() => expect(screen.queryByRole("listitem", { name: "Vanilla+" })).toBeNull());
    expect(app.backend.callsTo("delete_profile")).toEqual([{ profileId: "p1" }]);
    // The backend made the first remaining profile active.
    expect(card("Expanded")).toHaveTextContent("● Active");
    expect(await app.consoleLines()).toEqual(["Deleting profile…", "Profile deleted.", 'Profile "Vanilla+" deleted.']);
  });

  it("shows its fixed text when deletion fails", async () => {
    const app = await openProfiles();
    app.backend.answerDialogs(true).failNext("delete_profile", "Directory not empty (os error 39)");
    await app.user.click(inCard("Chaos", "Delete"));
    const why = "A file or folder of that name is already in the way: move it away and try again.";
    expect(await screen.findByText(wholeText(`❌ Failed to delete profile. ${why}`))).toBeInTheDocument();
    expect(card("Chaos")).toBeInTheDocument();
    expect((await app.consoleLines()).slice(-2)).toEqual([
      "Deleting profile…",
      `❌ Delete profile failed: Failed to delete profile. Directory not empty (os error 39) — ${why}`,
    ]);
  });
});

describe("Profiles view: activate", () => {
  it("shows the switch under way and blocks every row until it ends", async () => {
    const app = await openProfiles();
    const held = app.backend.hold("switch_profile");
    await app.user.click(inCard("Chaos", "Activate"));

    expect(card("Chaos")).toHaveTextContent("⟳ Switching…");
    expect(card("Chaos")).toHaveClass("profile-card-switching");
    expect(inCard("Chaos", "Switching…")).toBeDisabled();
    for (const name of ["Vanilla+", "Expanded", "Chaos"]) {
      for (const button of within(card(name)).getAllByRole("button")) expect(button).toBeDisabled();
    }
    // Creation has its own flag.
    await app.user.type(nameField(), "Meanwhile");
    expect(screen.getByRole("button", { name: "+ Create" })).toBeEnabled();

    held.release();
    await waitFor(() => expect(card("Chaos")).toHaveTextContent("● Active"));
    expect(card("Chaos")).not.toHaveTextContent("Switching");
    expect(within(card("Chaos")).queryByRole("button", { name: "Activate" })).toBeNull();
    expect(inCard("Vanilla+", "Activate")).toBeEnabled();
    expect(await app.consoleLines()).toEqual(['Switching to profile "Chaos"…', 'Active profile: "Chaos".']);
  });

  it("shows its fixed text on failure; the next creation clears the box, a rename does not", async () => {
    const app = await openProfiles();
    app.backend.failNext("switch_profile", "Mods.bak could not be restored");
    await app.user.click(inCard("Chaos", "Activate"));
    const shown = "❌ Failed to switch profile. Mods.bak could not be restored";
    expect(await screen.findByText(wholeText(shown))).toBeInTheDocument();
    expect((await app.consoleLines()).slice(-2)).toEqual([
      'Switching to profile "Chaos"…',
      "❌ Switch profile failed: Failed to switch profile. Mods.bak could not be restored",
    ]);
    expect(card("Vanilla+")).toHaveTextContent("● Active");
    expect(inCard("Chaos", "Activate")).toBeEnabled();

    await app.user.click(inCard("Chaos", "Rename"));
    await app.user.type(within(card("Chaos")).getByRole("textbox"), "!{Enter}");
    await waitFor(() => expect(card("Chaos!")).toBeInTheDocument());
    expect(screen.getByText(wholeText(shown))).toBeInTheDocument();

    await app.user.type(nameField(), "Fresh{Enter}");
    await waitFor(() => expect(card("Fresh")).toBeInTheDocument());
    expect(screen.queryByText(wholeText(shown))).toBeNull();
  });
});

describe("Profiles view: failures that are error objects", () => {
  it.each([
    ["create", "Create profile failed"],
    ["switch", "Switch profile failed"],
  ])("%s shows the error's own message", async (action, logPrefix) => {
    const user = userEvent.setup();
    const onLog = vi.fn();
    const failing = () => Promise.reject(new Error("disk on fire"));
    render(
      <ProfilesView
        profiles={[makeProfile("p1", "One"), makeProfile("p2", "Two")]}
        activeProfileId="p1"
        onCreateProfile={failing}
        onRenameProfile={failing}
        onDeleteProfile={failing}
        onSwitchProfile={failing}
        onRemoveEntry={failing}
        onLog={onLog}
      />,
    );
    if (action === "create") await user.type(nameField(), "X{Enter}");
    else await user.click(inCard("Two", "Activate"));

    expect(await screen.findByText(wholeText("❌ disk on fire"))).toBeInTheDocument();
    expect(onLog).toHaveBeenCalledWith(`❌ ${logPrefix}: disk on fire`);
  });
});
