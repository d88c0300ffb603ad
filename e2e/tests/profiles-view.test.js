// The Profiles view in the real app, driven through its own controls: what the player sees, what
// lands in state.json, and what activation and deletion do to the folders on disk.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, test } from "node:test";

import { makeTempDir, startApp } from "../lib/app.js";
import {
  gameDir,
  gameModsDir,
  makeGame,
  profileModsDir,
  readState,
  readTree,
  waitForState,
  writeTree,
} from "../lib/home.js";
import {
  clickButton,
  consoleMessages,
  findButton,
  openTab,
  profileCard,
  retype,
  saveScreenshot,
  waitForConsoleMessage,
  waitForText,
} from "../lib/ui.js";

const NAME_FIELD = 'input[placeholder="Profile name…"]';

describe("Profiles view in the app", () => {
  let app;

  afterEach(async () => {
    await app?.stop();
    app = null;
  });

  /** Starts the app on a fresh HOME, prepared by `prepare(home)`, with scripted dialog answers. */
  async function start({ prepare = async () => {}, dialogAnswers = [] } = {}) {
    const home = await makeTempDir("wrenfold-e2e-home-");
    await prepare(home);
    app = await startApp({ home, removeHome: true, dialogAnswers });
    return app;
  }

  /** Types a name into the creation field, presses "+ Create" and waits for its card. */
  async function createProfile(page, name) {
    const field = await page.waitForSelector(NAME_FIELD);
    await field.type(name);
    await clickButton(page, "+ Create");
    await page.waitForSelector(profileCard(name.trim()));
  }

  const profileId = (state, name) => {
    const found = state.profiles.find((p) => p.name === name);
    assert.ok(found, `no profile "${name}" in ${JSON.stringify(state)}`);
    return found.id;
  };

  test("creates profiles by button and by Enter, renames one, and state.json follows", async () => {
    const { page, home } = await start();
    await openTab(page, "Profiles");
    await waitForText(page, "No profiles yet. Create one above!");
    assert.equal(await (await findButton(page, "+ Create", { enabled: false })).evaluate((b) => b.disabled), true);

    await createProfile(page, "  Farm Life  ");
    await waitForText(page, "0 mods", profileCard("Farm Life"));
    assert.equal(await page.$eval(NAME_FIELD, (f) => f.value), "");

    const field = await page.$(NAME_FIELD);
    await field.type("Speedrun");
    await field.press("Enter");
    await page.waitForSelector(profileCard("Speedrun"));

    const created = await waitForState(home, (s) => s.profiles.length === 2);
    assert.deepEqual(
      created.profiles.map((p) => [p.name, p.mods]),
      [
        ["Farm Life", []],
        ["Speedrun", []],
      ],
    );
    assert.equal(created.active_profile_id, null);
    for (const p of created.profiles) {
      assert.match(p.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      assert.ok(existsSync(profileModsDir(home, p.id)), `no Mods folder for ${p.name}`);
    }
    assert.deepEqual(
      await page.$$eval("li.profile-card", (cards) => cards.map((c) => c.getAttribute("aria-label"))),
      ["Farm Life", "Speedrun"],
    );

    await clickButton(page, "Rename", { within: profileCard("Farm Life") });
    const renameField = await page.waitForSelector(`${profileCard("Farm Life")} input`);
    assert.equal(await renameField.evaluate((f) => [f.value, document.activeElement === f].join()), "Farm Life,true");
    await retype(renameField, "Greenhouse ");
    await saveScreenshot(page, "profiles-renaming");
    await clickButton(page, "Save", { within: profileCard("Farm Life") });
    await page.waitForSelector(profileCard("Greenhouse"));
    assert.equal(await page.$(profileCard("Farm Life")), null);
    assert.equal(await page.$(`${profileCard("Greenhouse")} input`), null);

    const renamed = await waitForState(home, (s) => s.profiles[0].name === "Greenhouse");
    assert.deepEqual(
      renamed.profiles.map((p) => [p.id, p.name]),
      [
        [created.profiles[0].id, "Greenhouse"],
        [created.profiles[1].id, "Speedrun"],
      ],
    );
    assert.deepEqual((await consoleMessages(page)).slice(-6), [
      'Creating profile "Farm Life"…',
      'Profile "Farm Life" created.',
      'Creating profile "Speedrun"…',
      'Profile "Speedrun" created.',
      'Renaming profile to "Greenhouse"…',
      'Profile renamed to "Greenhouse".',
    ]);
  });

  test("activating a profile makes the game's Mods folder an exact copy of the profile's, keeping what was there", async () => {
    const { page, home } = await start({
      prepare: (home) => makeGame(home, { "HandPlaced/manifest.json": '{"Name":"by hand"}', "loose.dll": "old" }),
    });
    await openTab(page, "Profiles");
    await createProfile(page, "Farm Life");
    await createProfile(page, "Vanilla");
    const state = await waitForState(home, (s) => s.profiles.length === 2);
    const farmLife = profileId(state, "Farm Life");
    const profileMods = {
      "ContentPatcher/manifest.json": '{"Name":"Content Patcher"}',
      "ContentPatcher/assets/crops.png": "pixels",
      "readme.txt": "farm life mods",
    };
    await writeTree(profileModsDir(home, farmLife), profileMods);

    await clickButton(page, "Activate", { within: profileCard("Farm Life") });
    await waitForText(page, "● Active", profileCard("Farm Life"));
    assert.equal(await page.$eval(profileCard("Farm Life"), (c) => c.className.includes("profile-card-active")), true);
    assert.equal(
      await page.$$eval(`${profileCard("Farm Life")} button`, (bs) => bs.map((b) => b.textContent.trim()).join()),
      "Rename,Delete,Show contents,📂 Open folder",
    );
    await waitForState(home, (s) => s.active_profile_id === farmLife);
    assert.deepEqual(await readTree(gameModsDir(home)), profileMods);
    assert.equal(existsSync(path.join(gameDir(home), "Mods.bak")), false);
    await waitForConsoleMessage(page, 'Active profile: "Farm Life".');
    const found = "Mods found in the game folder";
    assert.deepEqual((await consoleMessages(page)).slice(-3), [
      'Switching to profile "Farm Life"…',
      'Active profile: "Farm Life".',
      `The game's Mods folder held mods of its own: they were kept as the profile "${found}".`,
    ]);
    // The first activation kept what the player had put there as a profile of its own.
    await waitForText(page, found, profileCard(found));
    const kept = await waitForState(home, (s) => s.profiles.length === 3);
    assert.deepEqual(await readTree(profileModsDir(home, profileId(kept, found))), {
      "HandPlaced/manifest.json": '{"Name":"by hand"}',
      "loose.dll": "old",
    });
    assert.deepEqual(kept.profiles.find((p) => p.name === found).mods, []);
    await saveScreenshot(page, "profiles-active");

    // A mod writes its settings into the game's copy; switching away carries them back.
    await writeTree(gameModsDir(home), { "ContentPatcher/config.json": '{"volume":3}' });

    // Switching to the empty profile empties the game's Mods folder again.
    await clickButton(page, "Activate", { within: profileCard("Vanilla") });
    await waitForText(page, "● Active", profileCard("Vanilla"));
    await findButton(page, "Activate", { within: profileCard("Farm Life") });
    await waitForState(home, (s) => s.active_profile_id === profileId(s, "Vanilla"));
    assert.deepEqual(await readTree(gameModsDir(home)), {});
    assert.equal(existsSync(path.join(gameDir(home), "Mods.bak")), false);
    assert.deepEqual(
      await readTree(profileModsDir(home, farmLife)),
      { ...profileMods, "ContentPatcher/config.json": '{"volume":3}' },
      "the profile's files are its own plus what the game wrote",
    );
  });

  test("activation without the game shows the view's failure text and changes nothing", async () => {
    const { page, home } = await start();
    await openTab(page, "Profiles");
    await createProfile(page, "Farm Life");
    await clickButton(page, "Activate", { within: profileCard("Farm Life") });

    const failed = "Failed to switch profile. Could not find Stardew Valley installation. Please ensure the game is installed.";
    await waitForText(page, `❌ ${failed}`, ".sdv-error");
    await waitForConsoleMessage(page, `❌ Switch profile failed: ${failed}`);
    // One console line for the failure, with the backend's reason.
    assert.deepEqual((await consoleMessages(page)).slice(-2), ['Switching to profile "Farm Life"…', `❌ Switch profile failed: ${failed}`]);
    // The row is usable again at once, and still not active.
    await findButton(page, "Activate", { within: profileCard("Farm Life") });
    assert.equal(await page.$eval(profileCard("Farm Life"), (c) => c.textContent.includes("● Active")), false);
    assert.equal((await readState(home)).active_profile_id, null);
    assert.equal(existsSync(gameDir(home)), false);
    await saveScreenshot(page, "profiles-error");
  });

  test("deleting asks first: a refusal keeps the profile, a confirmation removes it and its folder", async () => {
    const { page, home } = await start({
      dialogAnswers: [false, true],
      prepare: (home) => makeGame(home),
    });
    await openTab(page, "Profiles");
    await createProfile(page, "Farm Life");
    await createProfile(page, "Vanilla");
    const state = await waitForState(home, (s) => s.profiles.length === 2);
    const [farmLife, vanilla] = [profileId(state, "Farm Life"), profileId(state, "Vanilla")];
    await writeTree(profileModsDir(home, farmLife), { "SpaceCore/SpaceCore.dll": "core" });
    await clickButton(page, "Activate", { within: profileCard("Farm Life") });
    await waitForText(page, "● Active", profileCard("Farm Life"));

    await clickButton(page, "Delete", { within: profileCard("Farm Life") });
    // The scripted answer comes back before the reply to a later call, so once this round trip is
    // over the refusal has been handled.
    await page.evaluate(() => window.__wrenfoldBridge.invoke("load_profiles"));
    assert.ok(await page.$(profileCard("Farm Life")));
    assert.ok(existsSync(profileModsDir(home, farmLife)));
    assert.equal((await readState(home)).profiles.length, 2);
    assert.ok(!(await consoleMessages(page)).includes("Deleting profile…"));

    await clickButton(page, "Delete", { within: profileCard("Farm Life") });
    await page.waitForFunction((sel) => !document.querySelector(sel), {}, profileCard("Farm Life"));
    // The active profile went, so the first one left becomes active.
    await waitForText(page, "● Active", profileCard("Vanilla"));
    const after = await waitForState(home, (s) => s.profiles.length === 1);
    assert.deepEqual(after.profiles.map((p) => p.id), [vanilla]);
    assert.equal(after.active_profile_id, vanilla);
    assert.equal(existsSync(path.dirname(profileModsDir(home, farmLife))), false);
    // Deleting never touches the game's Mods folder.
    assert.deepEqual(await readTree(gameModsDir(home)), { "SpaceCore/SpaceCore.dll": "core" });
    await waitForConsoleMessage(page, 'Profile "Farm Life" deleted.');
    assert.deepEqual((await consoleMessages(page)).slice(-3), [
      "Deleting profile…",
      "Profile deleted.",
      'Profile "Farm Life" deleted.',
    ]);
  });
});
