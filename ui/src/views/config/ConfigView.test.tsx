import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CommandName } from "../../bridge";
import type { AppState } from "../../state/types";
import { FAKE_COMMANDS } from "../../test/fakeCommands";
import { makeMod, makeProfile, makeState } from "../../test/fixtures";
import { renderApp } from "../../test/renderApp";
import { wholeText } from "../../test/wholeText";
import { exportFileName } from "./configFile";
import { importSummary, type ImportItemResult } from "./importConfig";

const crops = makeMod("Better Crops", { version: "2.1", file_name: "BetterCrops.zip_extracted" });
const lookup = makeMod("Lookup Anything", { version: "1.40", file_name: "LookupAnything.dll" });
const STATE = makeState(
  [makeProfile("p1", "My Farm  2", [crops, lookup]), makeProfile("p2", "Solo", [crops])],
  "p1",
  "http://catalogue.test:5000/",
);

async function openConfig(state: AppState = STATE) {
  const app = await renderApp({ state });
  await app.openTab("Config");
  await app.consoleLines(); // opens the panel once, so waiting never toggles it
  await app.waitForLine("SMAPI not detected.");
  await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
  return app;
}

const exportCard = () => screen.getByRole("region", { name: "Export Config" });
const importCard = () => screen.getByRole("region", { name: "Import Config" });
const button = (name: string) => screen.getByRole("button", { name });

/** "⬆ Import Config", then "Import" under the file's plan. */
async function importWithPlan(app: { user: { click(element: Element): Promise<void> } }) {
  await app.user.click(button("⬆ Import Config"));
  await app.user.click(await within(importCard()).findByRole("button", { name: "Import" }));
}

describe("Config view: export", () => {
  it.each([
    ["My Farm  2", "My_Farm_2_mods.json"],
    ["Solo", "Solo_mods.json"],
    [" Tabs\tand\nlines ", "_Tabs_and_lines__mods.json"],
    ["", "_mods.json"],
  ])("offers %j as %j", (name, fileName) => {
    expect(exportFileName(name)).toBe(fileName);
  });

  it.each([
    [STATE, "Active profile: My Farm  2 (2 mods)", true],
    [makeState([makeProfile("p1", "Solo", [crops])], "p1"), "Active profile: Solo (1 mods)", true],
    [makeState([makeProfile("p1", "Solo")], null), "No active profile selected.", false],
    [makeState([makeProfile("p1", "Solo")], "gone"), "No active profile selected.", false],
  ])("shows the active profile line %#", async (state, line, canExport) => {
    await openConfig(state);
    expect(within(exportCard()).getByText(wholeText(line))).toBeInTheDocument();
    if (canExport) expect(button("⬇ Export Config")).toBeEnabled();
    else expect(button("⬇ Export Config")).toBeDisabled();
  });

  it("writes the exported text to the chosen path", async () => {
    const app = await openConfig();
    app.backend.answerDialogs("/home/me/shared.json");
    const held = app.backend.hold("export_profile_config");
    await app.user.click(button("⬇ Export Config"));
    expect(button("Exporting…")).toBeDisabled();
    held.release();

    expect(await within(exportCard()).findByText(wholeText("✅ Config exported to: /home/me/shared.json"))).toBeInTheDocument();
    expect(app.backend.dialogCalls).toEqual([
      { kind: "save", options: { defaultPath: "My_Farm_2_mods.json", filters: [{ name: "JSON Config", extensions: ["json"] }] } },
    ]);
    expect(app.backend.callsTo("export_profile_config")).toEqual([{ profileId: "p1" }]);
    expect(app.backend.files.get("/home/me/shared.json")).toBe(JSON.stringify(STATE.profiles[0], null, 2));
    expect(button("⬇ Export Config")).toBeEnabled();
    expect(await app.consoleLines()).toEqual([
      'Exporting profile "My Farm  2"…',
      '✅ Profile "My Farm  2" exported to /home/me/shared.json.',
    ]);
  });

  it("a cancelled save dialog writes nothing", async () => {
    const app = await openConfig();
    app.backend.answerDialogs(null);
    await app.user.click(button("⬇ Export Config"));
    expect(await within(exportCard()).findByText("Export cancelled.")).toBeInTheDocument();
    expect(app.backend.callsTo("write_config_file")).toEqual([]);
    expect(await app.consoleLines()).toEqual(['Exporting profile "My Farm  2"…', "Export cancelled."]);
  });

  it.each<CommandName>(["export_profile_config", "write_config_file"])(
    "a failing %s shows the fixed text, then the backend's reason explained",
    async (command) => {
      const app = await openConfig();
      app.backend.answerDialogs("/readonly/x.json").failNext(command, "Permission denied (os error 13)");
      await app.user.click(button("⬇ Export Config"));
      const why = "The system did not allow the change: check that your account may write to that folder and try again.";
      expect(await within(exportCard()).findByText(wholeText(`❌ Export failed. ${why}`))).toBeInTheDocument();
      expect(within(exportCard()).queryByText(/Config exported/)).toBeNull();
      expect(button("⬇ Export Config")).toBeEnabled();
      expect((await app.consoleLines()).pop()).toBe(`❌ Export failed: Export failed. Permission denied (os error 13) — ${why}`);
    },
  );
});

const SHARED = {
  id: "someone-elses-id",
  name: "Shared Farm",
  mods: [
    makeMod("Present Mod", { file_name: "Present.dll" }),
    makeMod("Fresh Mod", { version: "3.0", file_name: "Fresh.zip_extracted" }),
    makeMod("Broken Mod", { file_name: "Broken.dll" }),
    makeMod("Gone Mod", { file_name: "Gone.dll" }),
  ],
};

/** Opens the view with `text` as the file the open dialog chooses. */
async function openWithFile(text: string, state: AppState = STATE) {
  const app = await openConfig(state);
  app.backend.files.set("/shared/farm.json", text);
  app.backend.answerDialogs("/shared/farm.json");
  return app;
}

const importedItems = () =>
  within(screen.getByRole("list", { name: "Imported mods" }))
    .getAllByRole("listitem")
    .map((row) => row.textContent);

describe("Config view: import", () => {
  it("checks, downloads and reports every mod in turn, then sums up", async () => {
    const app = await openWithFile(JSON.stringify(SHARED));
    const failures: Record<string, string> = {
      "Broken Mod": "Connection refused",
      "Gone Mod": "Download failed with status: 404 Not Found",
    };
    app.backend
      .on("is_mod_file_present", (args) => args.fileName === "Present.dll")
      .on("download_mod_to_profile", (args, world) => {
        const failure = failures[args.modRef.name];
        if (failure) throw failure;
        return FAKE_COMMANDS.download_mod_to_profile(args, world);
      });
    const fresh = app.backend.hold("download_mod_to_profile");
    await importWithPlan(app);

    const args = await fresh.arrived;
    const newId = app.backend.state.profiles[2]!.id;
    expect(args).toEqual({
      profileId: newId,
      url: `http://catalogue.test:5000/api/mods/${SHARED.mods[1]!.hash}`,
      fileName: "Fresh.zip_extracted",
      modRef: SHARED.mods[1],
    });
    expect(button("Importing…")).toBeDisabled();
    expect(within(importCard()).getByText("Processing mod 2 of 4: Fresh Mod v3.0…")).toHaveClass("sdv-blink");
    app.backend.emit("download-progress", { hash: "someone-else", pct: 90 });
    app.backend.emit("download-progress", { hash: SHARED.mods[1]!.hash, pct: 42 });
    expect(await within(importCard()).findByText("Downloading Fresh Mod v3.0… 42% (2/4)")).toBeInTheDocument();
    fresh.release();

    const summary =
      '✅ Profile "Shared Farm" imported. 1 mod(s) downloaded. 1 already installed. ⚠️ 2 mod(s) could not be installed.';
    expect(await within(importCard()).findByText(wholeText(summary))).toBeInTheDocument();
    expect(within(importCard()).queryByText(/Downloading|Processing/)).toBeNull();
    expect(button("⬆ Import Config")).toBeEnabled();
    expect(importedItems()).toEqual([
      "⏭️ Present Mod v1.0.0 — already installed",
      "✅ Fresh Mod v3.0",
      "⚠️ Broken Mod v1.0.0 — Connection refused",
      "❌ Gone Mod v1.0.0 — not on the catalogue server",
    ]);
    expect(within(importCard()).getByText("Connection refused")).toHaveClass("config-item-error");
    expect(within(importCard()).getByText("not on the catalogue server")).toHaveClass("config-item-error");
    expect(within(importCard()).getByText("— already installed", { exact: false })).toHaveClass("config-item-skipped");

    expect(app.backend.callsTo("is_mod_file_present")).toEqual(
      SHARED.mods.map((m) => ({ profileId: newId, fileName: m.file_name, expectedHash: m.hash })),
    );
    expect(app.backend.callsTo("import_profile")).toEqual([{ profileJson: JSON.stringify(SHARED) }]);
    expect(await app.consoleLines()).toEqual([
      "Starting profile import…",
      "Reading config file: /shared/farm.json",
      'Importing profile "Shared Farm"…',
      'Profile "Shared Farm" imported.',
      'Profile "Shared Farm" created. Processing 4 mod(s)…',
      "⏭️ Present Mod v1.0.0 — already installed, skipped.",
      "Downloading Fresh Mod v3.0… (2/4)",
      "Downloading Fresh Mod v3.0…",
      "Downloaded and installed Fresh Mod v3.0.",
      "✅ Fresh Mod v3.0 downloaded and installed.",
      "Downloading Broken Mod v1.0.0… (3/4)",
      "Downloading Broken Mod v1.0.0…",
      "❌ Broken Mod v1.0.0 failed: Connection refused",
      "Downloading Gone Mod v1.0.0… (4/4)",
      "Downloading Gone Mod v1.0.0…",
      "❌ Gone Mod v1.0.0 failed: Download failed with status: 404 Not Found",
      "2 mod(s) that could not be installed were left out of the profile.",
      summary,
    ]);
    // The new profile lists what it holds, and is not made active.
    expect(app.backend.state.profiles[2]).toMatchObject({ name: "Shared Farm", id: newId });
    expect(app.backend.state.profiles[2]!.mods.map((m) => m.name)).toEqual(["Present Mod", "Fresh Mod"]);
    expect(app.backend.state.active_profile_id).toBe("p1");
  });

  it("retries only the mods that failed, into the imported profile, until none is left", async () => {
    const app = await openWithFile(JSON.stringify(SHARED));
    let gone = true;
    app.backend.on("download_mod_to_profile", (args, world) => {
      if (args.modRef.name === "Broken Mod") throw "Connection refused";
      if (args.modRef.name === "Gone Mod" && gone) throw "Download failed with status: 404 Not Found";
      return FAKE_COMMANDS.download_mod_to_profile(args, world);
    });
    await importWithPlan(app);
    await within(importCard()).findByText(/2 mod\(s\) could not be installed/);
    const newId = app.backend.state.profiles[2]!.id;

    // The catalogue now has Gone Mod; Broken Mod still fails.
    gone = false;
    const before = app.backend.callsTo("download_mod_to_profile").length;
    await app.user.click(button("Retry failed"));
    const summary =
      '✅ Profile "Shared Farm" imported. 3 mod(s) downloaded. ⚠️ 1 mod(s) could not be installed.';
    expect(await within(importCard()).findByText(wholeText(summary))).toBeInTheDocument();
    expect(
      app.backend
        .callsTo("download_mod_to_profile")
        .slice(before)
        .map((a) => [a.profileId, a.modRef.name]),
    ).toEqual([
      [newId, "Broken Mod"],
      [newId, "Gone Mod"],
    ]);
    expect(importedItems()).toEqual([
      "✅ Present Mod v1.0.0",
      "✅ Fresh Mod v3.0",
      "⚠️ Broken Mod v1.0.0 — Connection refused",
      "✅ Gone Mod v1.0.0",
    ]);
    expect(app.backend.state.profiles[2]!.mods.map((m) => m.name)).toEqual(["Present Mod", "Fresh Mod", "Gone Mod"]);

    // The outcome outlives the tab: the player may look at the profile first.
    await app.openTab("Profiles");
    await app.openTab("Config");
    expect(await within(importCard()).findByText(wholeText(summary))).toBeInTheDocument();

    // Once nothing fails, there is nothing to retry.
    app.backend.on("download_mod_to_profile", (args, world) => FAKE_COMMANDS.download_mod_to_profile(args, world));
    await app.user.click(button("Retry failed"));
    await waitFor(() => expect(within(importCard()).queryByRole("button", { name: "Retry failed" })).toBeNull());
    expect(app.backend.state.profiles[2]!.mods.map((m) => m.name)).toEqual(["Present Mod", "Fresh Mod", "Gone Mod", "Broken Mod"]);
  });

  it("uses the name the backend gave the profile, and takes the first path of a list", async () => {
    const app = await openConfig(makeState([makeProfile("p1", "Shared Farm")], "p1"));
    app.backend.files.set("/a.json", JSON.stringify({ ...SHARED, mods: SHARED.mods.slice(0, 1) }));
    app.backend.answerDialogs(["/a.json", "/b.json"]);
    await importWithPlan(app);
    expect(
      await within(importCard()).findByText(wholeText('✅ Profile "Shared Farm (Imported)" imported. 1 mod(s) downloaded.')),
    ).toBeInTheDocument();
    expect(app.backend.callsTo("read_config_file")).toEqual([{ path: "/a.json" }]);
    expect(app.backend.dialogCalls).toEqual([
      { kind: "open", options: { filters: [{ name: "JSON Config", extensions: ["json"] }] } },
    ]);
  });

  it("a configuration without mods creates the profile and shows no list", async () => {
    const app = await openWithFile(JSON.stringify({ id: "x", name: "Empty", mods: [] }));
    await importWithPlan(app);
    expect(await within(importCard()).findByText(wholeText('✅ Profile "Empty" imported with no mods.'))).toBeInTheDocument();
    expect(screen.queryByRole("list", { name: "Imported mods" })).toBeNull();
    expect(app.backend.callsTo("is_mod_file_present")).toEqual([]);
  });

  it("a cancelled open dialog reads nothing", async () => {
    const app = await openConfig();
    app.backend.answerDialogs(null);
    await app.user.click(button("⬆ Import Config"));
    expect(await within(importCard()).findByText("Import cancelled.")).toBeInTheDocument();
    expect(app.backend.callsTo("read_config_file")).toEqual([]);
    expect(await app.consoleLines()).toEqual(["Starting profile import…", "Import cancelled."]);
  });

  const notJson = "{ not json";
  const parserMessage = (() => {
    try {
      JSON.parse(notJson);
    } catch (e) {
      return (e as Error).message;
    }
    return "";
  })();
  const validMod = { name: "M", version: "1", hash: "h", file_name: "M.dll" };

  it.each([
    ["not JSON", notJson, parserMessage],
    ["an empty name", JSON.stringify({ id: "x", name: "", mods: [] }), "Invalid config file format."],
    ["no name", JSON.stringify({ id: "x", mods: [] }), "Invalid config file format."],
    ["a name that is not text", JSON.stringify({ id: "x", name: 7, mods: [] }), "Invalid config file format."],
    ["no mods list", JSON.stringify({ id: "x", name: "A" }), "Invalid config file format."],
    ["mods as an object", JSON.stringify({ id: "x", name: "A", mods: {} }), "Invalid config file format."],
    ["a list at the top", JSON.stringify([validMod]), "Invalid config file format."],
    ["null", "null", "Invalid config file format."],
    ["a mod that is null", JSON.stringify({ id: "x", name: "A", mods: [validMod, null] }), "Invalid config file format."],
    [
      "a mod without file_name",
      JSON.stringify({ id: "x", name: "A", mods: [{ name: "M", version: "1", hash: "h" }] }),
      "Invalid config file format.",
    ],
    [
      "a mod whose version is a number",
      JSON.stringify({ id: "x", name: "A", mods: [{ ...validMod, version: 1 }] }),
      "Invalid config file format.",
    ],
  ])("a file with %s fails before anything is created", async (_what, text, message) => {
    const app = await openWithFile(text);
    await app.user.click(button("⬆ Import Config"));
    expect(await within(importCard()).findByText(wholeText(`❌ ${message}`))).toBeInTheDocument();
    expect(app.backend.callsTo("import_profile")).toEqual([]);
    expect(app.backend.state.profiles).toHaveLength(2);
    expect((await app.consoleLines()).pop()).toBe(`❌ Import failed: ${message}`);
    expect(button("⬆ Import Config")).toBeEnabled();
  });

  it.each<[CommandName, boolean]>([
    ["read_config_file", false],
    ["import_profile", true],
    ["is_mod_file_present", true],
  ])(
    "a failing %s ends the import with the fixed text and the backend's reason, and fetches nothing more (after the plan: %s)",
    async (command, planned) => {
      const app = await openWithFile(JSON.stringify(SHARED));
      app.backend.failNext(command, "No such file or directory (os error 2)");
      if (planned) await importWithPlan(app);
      else await app.user.click(button("⬆ Import Config"));
      const failed = "Import failed. No such file or directory (os error 2)";
      expect(await within(importCard()).findByText(wholeText(`❌ ${failed}`))).toBeInTheDocument();
      expect(app.backend.callsTo("download_mod_to_profile")).toEqual([]);
      expect(screen.queryByRole("list", { name: "Imported mods" })).toBeNull();
      expect(within(importCard()).queryByText(/Saving|Processing/)).toBeNull();
      expect((await app.consoleLines()).pop()).toBe(`❌ Import failed: ${failed}`);
    },
  );

  it("stops when the backend's answer holds no new profile", async () => {
    const app = await openWithFile(JSON.stringify(SHARED));
    app.backend.on("import_profile", (_args, world) => world.state);
    await importWithPlan(app);
    expect(
      await within(importCard()).findByText(wholeText("❌ Failed to locate the imported profile in the updated state.")),
    ).toBeInTheDocument();
    expect(app.backend.callsTo("is_mod_file_present")).toEqual([]);
    expect(app.backend.callsTo("download_mod_to_profile")).toEqual([]);
  });

  it("shows the profile being saved while the backend creates it", async () => {
    const app = await openWithFile(JSON.stringify(SHARED));
    const held = app.backend.hold("import_profile");
    await importWithPlan(app);
    await held.arrived;
    expect(await within(importCard()).findByText("Saving profile…")).toHaveClass("sdv-blink");
    held.fail("disk full");
    expect(await within(importCard()).findByText(wholeText("❌ Import failed. disk full"))).toBeInTheDocument();
    expect(within(importCard()).queryByText("Saving profile…")).toBeNull();
  });

  it("shows the backend address it downloads from", async () => {
    await openConfig();
    expect(within(importCard()).getByText(wholeText("Backend: http://catalogue.test:5000/"))).toBeInTheDocument();
  });
});

describe("Config view: import summary", () => {
  const item = (status: ImportItemResult["status"]): ImportItemResult => ({ name: "M", version: "1", status });
  it.each([
    [[], '✅ Profile "P" imported.'],
    [["downloaded", "downloaded"], '✅ Profile "P" imported. 2 mod(s) downloaded.'],
    [["skipped"], '✅ Profile "P" imported. 1 already installed.'],
    [["error", "unavailable"], '✅ Profile "P" imported. ⚠️ 2 mod(s) could not be installed.'],
    [
      ["unavailable", "skipped", "downloaded", "skipped"],
      '✅ Profile "P" imported. 1 mod(s) downloaded. 2 already installed. ⚠️ 1 mod(s) could not be installed.',
    ],
  ] as const)("%j gives %j", (statuses, summary) => {
    expect(importSummary("P", statuses.map(item))).toBe(summary);
  });
});

describe("Config view: layout", () => {
  it("lays the two cards out in one grid, no wider than 42rem", async () => {
    await openConfig();
    const cards = exportCard().parentElement!;
    expect(cards).toHaveClass("config-cards");
    expect(within(cards).getAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual([
      "Export Config",
      "Import Config",
    ]);
    await waitFor(() => expect(screen.getByRole("heading", { name: /Config Import \/ Export/ })).toBeInTheDocument());
  });
});
