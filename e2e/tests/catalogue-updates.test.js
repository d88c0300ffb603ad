// Finding, understanding and updating mods against a real Hearthloft that reads each mod's
// manifest: the search field and its count, a mod whose dependency comes along once the player
// agrees, an update that installs the new version before the old one goes, and a profile card's
// update count, dependency warning and Update all.
import assert from "node:assert/strict";
import { mkdir, readdir, writeFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";

import { makeTempDir, startApp } from "../lib/app.js";
import { startHearthloft } from "../lib/hearthloft.js";
import { dataDir, gameModsDir, makeGame, profileModsDir, readState, stateFile } from "../lib/home.js";
import { clickButton, findButton, openTab, profileCard, saveScreenshot, waitForConsoleMessage, waitForText } from "../lib/ui.js";
import { makeZip } from "../lib/zip.js";

const WAIT = { polling: 50, timeout: 30_000 };
const FARM = "4d5e6f70-8192-4a03-9e1f-2a3b4c5d6e7f";
const card = (name, version) => `li.sdv-mod-card[aria-label=${JSON.stringify(name)}][data-version=${JSON.stringify(version)}]`;
const anyCard = (name) => `li.sdv-mod-card[aria-label=${JSON.stringify(name)}]`;

/** A mod's ZIP as mods ship: one folder with its manifest. */
function modZip(folder, manifest) {
  return makeZip({ [`${folder}/manifest.json`]: JSON.stringify(manifest), [`${folder}/${folder}.dll`]: `${folder} ${manifest.Version}` });
}

describe("updates and dependencies against a catalogue that reads manifests", () => {
  let catalogue;
  let app;
  let home;

  before(async () => {
    catalogue = await startHearthloft({ listen: "127.0.0.1:0" });
    const uploads = [
      ["CoreLib.zip", modZip("CoreLib", { Name: "Core Lib", Version: "2.0.0", UniqueID: "Core.Lib", Author: "Core Team" }), "Core Lib", "2.0.0"],
      [
        "FarmHelper.zip",
        modZip("FarmHelper", { Name: "Farm Helper", Version: "1.0.0", UniqueID: "Some.FarmHelper", Dependencies: [{ UniqueID: "Core.Lib", MinimumVersion: "2.0.0" }] }),
        "Farm Helper",
        "1.0.0",
      ],
      [
        "FarmHelper.zip",
        modZip("FarmHelper", { Name: "Farm Helper", Version: "1.1.0", UniqueID: "Some.FarmHelper", Dependencies: [{ UniqueID: "Core.Lib", MinimumVersion: "2.0.0" }] }),
        "Farm Helper",
        "1.1.0",
      ],
    ];
    for (const [fileName, bytes, name, version] of uploads) {
      const form = new FormData();
      form.append("file", new Blob([bytes]), fileName);
      form.append("name", name);
      form.append("version", version);
      assert.equal((await fetch(`${catalogue.url}/api/mods`, { method: "POST", body: form })).status, 201);
    }
    home = await makeTempDir("wrenfold-e2e-home-");
    await makeGame(home);
    await mkdir(profileModsDir(home, FARM), { recursive: true });
    await mkdir(dataDir(home), { recursive: true });
    await writeFile(stateFile(home), JSON.stringify({ active_profile_id: FARM, profiles: [{ id: FARM, name: "Farm", mods: [] }], backend_url: catalogue.url }));
    app = await startApp({ home, removeHome: true });
    await openTab(app.page, "Mod Browser");
    await app.page.waitForSelector(anyCard("Core Lib"), WAIT);
    // Both versions of Farm Helper carry the same name: tell their cards apart by version.
    await app.page.evaluate(() => {
      for (const li of document.querySelectorAll("li.sdv-mod-card")) li.dataset.version = /v(\S+)/.exec(li.textContent)?.[1] ?? "";
      new MutationObserver(() => {
        for (const li of document.querySelectorAll("li.sdv-mod-card:not([data-version])")) li.dataset.version = /v(\S+)/.exec(li.textContent)?.[1] ?? "";
      }).observe(document.body, { childList: true, subtree: true });
    });
  });

  after(async () => {
    await app?.stop();
    await catalogue?.stop();
  });

  test("the search field filters as the player types and counts what it shows", async () => {
    const { page } = app;
    await waitForText(page, "3 mods", ".mod-search-count");
    const field = await page.waitForSelector('input[aria-label="Search mods"]', WAIT);
    await field.type("core.lib");
    await waitForText(page, "1 of 3 mods", ".mod-search-count");
    assert.deepEqual(await page.$$eval("li.sdv-mod-card", (cards) => cards.map((c) => c.getAttribute("aria-label"))), ["Core Lib"]);
    await field.click({ clickCount: 3 });
    await field.press("Backspace");
    await waitForText(page, "3 mods", ".mod-search-count");
  });

  test("a mod that needs another brings it along once the player agrees", async () => {
    const { page } = app;
    await clickButton(page, "⬇ Install", { within: card("Farm Helper", "1.0.0") });
    await waitForText(page, "Farm Helper needs other mods", ".mod-deps");
    await waitForText(page, "Core Lib", '.mod-deps ul[aria-label="Mods to install first"]');
    await saveScreenshot(page, "mods-dependency-prompt");
    await clickButton(page, "⬇ Install all 2", { within: ".mod-deps" });
    await page.waitForSelector(`${card("Farm Helper", "1.0.0")}.sdv-mod-installed`, WAIT);
    await page.waitForSelector(`${anyCard("Core Lib")}.sdv-mod-installed`, WAIT);
    const state = await readState(home);
    assert.deepEqual(state.profiles[0].mods.map((m) => `${m.name} ${m.version}`), ["Core Lib 2.0.0", "Farm Helper 1.0.0"]);
  });

  test("an update installs the new version first and then removes the old one", async () => {
    const { page } = app;
    await findButton(page, "⬆ Update to 1.1.0", { within: card("Farm Helper", "1.1.0") });
    await saveScreenshot(page, "mods-update-offered");
    await clickButton(page, "⬆ Update to 1.1.0", { within: card("Farm Helper", "1.1.0") });
    await waitForConsoleMessage(page, "⬆ Farm Helper updated from v1.0.0 to v1.1.0.");
    const state = await readState(home);
    assert.deepEqual(state.profiles[0].mods.map((m) => `${m.name} ${m.version}`), ["Core Lib 2.0.0", "Farm Helper 1.1.0"]);
    // The new version's folder is in the profile and the game; the old one has gone from both.
    const newFolder = state.profiles[0].mods[1].file_name;
    for (const folder of [profileModsDir(home, FARM), gameModsDir(home)])
      assert.deepEqual((await readdir(folder)).sort(), ["CoreLib.zip_extracted", newFolder].sort());
  });

  test("a profile card counts its updates, warns of a missing dependency, and Update all brings it up to date", async () => {
    const { page } = app;
    // A second profile holding the older Farm Helper alone, installed as a player would.
    await openTab(page, "Profiles");
    await (await page.waitForSelector('input[placeholder="Profile name…"]', WAIT)).type("Old Farm");
    await clickButton(page, "+ Create");
    await page.waitForSelector(profileCard("Old Farm"), WAIT);
    await openTab(page, "Mod Browser");
    await (await page.waitForSelector(".mod-target-button", WAIT)).click();
    await page.$$eval('.mod-target-list [role="option"]', (options) => options.find((o) => o.textContent === "Old Farm").click());
    await clickButton(page, "⬇ Install", { within: card("Farm Helper", "1.0.0") });
    await clickButton(page, "Only Farm Helper", { within: ".mod-deps" });
    await page.waitForSelector(`${card("Farm Helper", "1.0.0")}.sdv-mod-installed`, WAIT);

    await openTab(page, "Profiles");
    await waitForText(page, "⬆ 1 update available", profileCard("Old Farm"));
    await waitForText(page, "⚠️ Farm Helper needs Core Lib (Core.Lib), which this profile does not have", profileCard("Old Farm"));
    // Farm is up to date and has what it needs: its card says nothing of the catalogue.
    assert.equal(await page.$(`${profileCard("Farm")} .profile-card-notes`), null);
    await saveScreenshot(page, "profiles-updates");

    await clickButton(page, "Update all", { within: profileCard("Old Farm") });
    await waitForText(page, "✅ 1 mod updated.", profileCard("Old Farm"));
    const state = await readState(home);
    const old = state.profiles.find((p) => p.name === "Old Farm");
    assert.deepEqual(old.mods.map((m) => `${m.name} ${m.version}`), ["Farm Helper 1.1.0"]);
    assert.deepEqual(await readdir(profileModsDir(home, old.id)), [old.mods[0].file_name]);
    // The update is done; what the mod needs is still missing and still said.
    assert.equal(await page.$eval(profileCard("Old Farm"), (c) => c.textContent.includes("update available")), false);
    await waitForText(page, "which this profile does not have", profileCard("Old Farm"));
  });
});
