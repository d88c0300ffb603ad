// Sharing a profile through the real app and a real Hearthloft: export a profile of three mods (one
// an unpacked archive) to a file, import that file on a fresh HOME against the same catalogue, then
// import it once more and watch which mods are fetched again, which are skipped and which are gone.
import assert from "node:assert/strict";
import { cp, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer, request } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { listTree, makeTempDir, startApp } from "../lib/app.js";
import { startHearthloft } from "../lib/hearthloft.js";
import { dataDir, makeGame, profileModsDir, readState, stateFile, waitForState } from "../lib/home.js";
import { clickButton, closeConsole, consoleMessages, openTab, profileCard, saveScreenshot, waitForText } from "../lib/ui.js";
import { makeZip } from "../lib/zip.js";

const ADMIN_TOKEN = "share-journey-token";
const IMPORT_CARD = 'section[aria-label="Import Config"]';
const EXPORT_CARD = 'section[aria-label="Export Config"]';

const cropsBytes = Buffer.from("Better Crops assembly\n".repeat(4000));
const lookupBytes = Buffer.from("Lookup Anything assembly\n".repeat(3000));
const TRACTOR_FILES = {
  "TractorMod/manifest.json": '{"Name": "Tractor Mod", "Version": "4.16.6"}',
  "TractorMod/TractorMod.dll": "tractor assembly ".repeat(5000),
  "TractorMod/assets/tractor.png": "pixels",
};
const tractorZip = makeZip({ "TractorMod/": "", ...TRACTOR_FILES });

const invoke = (page, command, args) =>
  page.evaluate((c, a) => window.__wrenfoldBridge.invoke(c, a), command, args);

/** The rows of the import card's list, as shown. */
const importedRows = (page) =>
  page.$$eval(`${IMPORT_CARD} ul[aria-label="Imported mods"] li`, (rows) => rows.map((r) => r.textContent));

/**
 * A loopback proxy in front of the catalogue that records each request and can keep the next one
 * waiting while the test acts: `holdNext()` gives { arrived, release() }.
 */
async function startHoldingProxy(upstream) {
  const requests = [];
  const holds = [];
  const server = createServer(async (req, res) => {
    requests.push(`${req.method} ${req.url}`);
    const hold = holds.shift();
    if (hold) {
      hold.arrive();
      await hold.released;
    }
    const forward = request(`${upstream}${req.url}`, { method: req.method, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.statusMessage, answer.headers);
      answer.pipe(res);
    });
    forward.on("error", () => res.destroy());
    req.pipe(forward);
  });
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).on("error", reject));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    holdNext() {
      let arrive;
      let release;
      const arrived = new Promise((resolve) => (arrive = resolve));
      holds.push({ arrive: () => arrive(), released: new Promise((resolve) => (release = resolve)) });
      return { arrived, release: () => release() };
    },
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

async function writeState(home, state) {
  await mkdir(dataDir(home), { recursive: true });
  await writeFile(stateFile(home), JSON.stringify(state, null, 2));
}

describe("Config view in the app: share a profile", () => {
  let catalogue;
  let proxy;
  let shareDir;
  let mods;
  let app;

  before(async () => {
    shareDir = await makeTempDir("wrenfold-e2e-share-");
    // Deleting from the catalogue needs its admin token.
    await writeFile(path.join(shareDir, "admin-token"), ADMIN_TOKEN);
    catalogue = await startHearthloft({ args: ["--admin-token-file", path.join(shareDir, "admin-token")] });
    proxy = await startHoldingProxy(catalogue.url);
    // The sharing player's mods, uploaded to the catalogue as players do.
    const uploads = [
      ["BetterCrops.dll", cropsBytes, "Better Crops", "2.1.0"],
      ["TractorMod.zip", tractorZip, "Tractor Mod", "4.16.6"],
      ["LookupAnything.dll", lookupBytes, "Lookup Anything", "1.40.0"],
    ];
    mods = [];
    for (const [fileName, bytes, name, version] of uploads) {
      const form = new FormData();
      form.append("file", new Blob([bytes]), fileName);
      form.append("name", name);
      form.append("version", version);
      const response = await fetch(`${catalogue.url}/api/mods`, { method: "POST", body: form });
      assert.equal(response.status, 201);
      const entry = await response.json();
      mods.push({ name: entry.name, version: entry.version, hash: entry.hash, file_name: entry.fileName });
    }
  });

  after(async () => {
    await app?.stop();
    await proxy?.close();
    await catalogue?.stop();
  });

  test("exports a profile of three mods, and a fresh HOME imports it with every mod on disk", async () => {
    const exported = path.join(shareDir, "Farm_Share_mods.json");

    // The sharing player: a profile with three mods installed from the catalogue, made active.
    const sharerHome = await makeTempDir("wrenfold-e2e-home-");
    await makeGame(sharerHome); // making a profile active needs the game
    app = await startApp({ home: sharerHome, removeHome: true, dialogAnswers: [null, exported] });
    let state = await invoke(app.page, "create_profile", { name: "Farm Share" });
    const sourceId = state.profiles[0].id;
    for (const mod of mods)
      await invoke(app.page, "download_mod_to_profile", {
        profileId: sourceId,
        url: `${proxy.base}/api/mods/${mod.hash}`,
        fileName: mod.file_name,
        modRef: mod,
      });
    await invoke(app.page, "switch_profile", { profileId: sourceId });
    // Reload so the page's copy of the state is the one on disk.
    await app.page.reload();
    await openTab(app.page, "Config");
    await waitForText(app.page, "Active profile: Farm Share (3 mods)", EXPORT_CARD);
    await saveScreenshot(app.page, "config-export-ready");

    await clickButton(app.page, "⬇ Export Config");
    await waitForText(app.page, "Export cancelled.", EXPORT_CARD);
    await saveScreenshot(app.page, "config-export-cancelled");
    await clickButton(app.page, "⬇ Export Config");
    await waitForText(app.page, `✅ Config exported to: ${exported}`, EXPORT_CARD);
    await saveScreenshot(app.page, "config-exported");
    const sharedMods = mods.map((m) => (m.file_name.endsWith(".zip") ? { ...m, file_name: `${m.file_name}_extracted` } : m));
    const text = await readFile(exported, "utf8");
    assert.equal(text, JSON.stringify({ id: sourceId, name: "Farm Share", mods: sharedMods }, null, 2));
    assert.deepEqual((await consoleMessages(app.page)).slice(-4), [
      'Exporting profile "Farm Share"…',
      "Export cancelled.",
      'Exporting profile "Farm Share"…',
      `✅ Profile "Farm Share" exported to ${exported}.`,
    ]);
    await app.stop();

    // The friend: a fresh HOME whose catalogue address is the same server.
    const home = await makeTempDir("wrenfold-e2e-home-");
    await writeState(home, { active_profile_id: null, profiles: [], backend_url: `${proxy.base}/` });
    const invalid = path.join(shareDir, "invalid.json");
    await writeFile(invalid, JSON.stringify({ id: "x", name: "", mods: [] }));
    app = await startApp({ home, removeHome: true, dialogAnswers: [null, invalid, exported, exported] });
    await openTab(app.page, "Config");
    await waitForText(app.page, "No active profile selected.", EXPORT_CARD);
    await waitForText(app.page, `Backend: ${proxy.base}/`, IMPORT_CARD);
    await saveScreenshot(app.page, "config-import-ready");
    // Side by side at 48rem and wider, one above the other below that.
    const cardBoxes = () =>
      app.page.evaluate((cards) => cards.map((c) => document.querySelector(c).getBoundingClientRect().toJSON()), [
        EXPORT_CARD,
        IMPORT_CARD,
      ]);
    let [exportBox, importBox] = await cardBoxes();
    assert.equal(exportBox.top, importBox.top);
    assert.ok(importBox.left >= exportBox.right + 23, JSON.stringify([exportBox, importBox]));
    assert.ok(importBox.right - exportBox.left <= 42 * 16 + 0.5);
    await app.page.setViewport({ width: 700, height: 700 });
    [exportBox, importBox] = await cardBoxes();
    assert.ok(importBox.top >= exportBox.bottom + 23, JSON.stringify([exportBox, importBox]));
    assert.equal(importBox.left, exportBox.left);
    await saveScreenshot(app.page, "config-narrow");
    await app.page.setViewport(null);

    await clickButton(app.page, "⬆ Import Config");
    await waitForText(app.page, "Import cancelled.", IMPORT_CARD);
    await saveScreenshot(app.page, "config-import-cancelled");
    await clickButton(app.page, "⬆ Import Config");
    await waitForText(app.page, "❌ Invalid config file format.", IMPORT_CARD);
    await saveScreenshot(app.page, "config-import-invalid");
    assert.equal((await readState(home)).profiles.length, 0);

    await clickButton(app.page, "⬆ Import Config");
    // First the plan: nothing is created until the player agrees.
    await waitForText(app.page, 'Importing "Farm Share" will:', IMPORT_CARD);
    await waitForText(app.page, "3 mods: 3 downloaded (242.7 KB)", IMPORT_CARD);
    assert.equal((await readState(home)).profiles.length, 0);
    await saveScreenshot(app.page, "config-import-plan");
    await clickButton(app.page, "Import", { within: IMPORT_CARD });
    const summary = '✅ Profile "Farm Share" imported. 3 mod(s) downloaded.';
    await waitForText(app.page, summary, IMPORT_CARD);
    await saveScreenshot(app.page, "config-imported");
    assert.deepEqual(await importedRows(app.page), [
      "✅ Better Crops v2.1.0",
      "✅ Tractor Mod v4.16.6",
      "✅ Lookup Anything v1.40.0",
    ]);

    state = await readState(home);
    assert.equal(state.profiles.length, 1);
    const imported = state.profiles[0];
    assert.notEqual(imported.id, sourceId);
    assert.equal(imported.name, "Farm Share");
    assert.deepEqual(imported.mods, sharedMods);
    assert.equal(state.active_profile_id, null);
    const folder = profileModsDir(home, imported.id);
    assert.deepEqual(await listTree(folder), [
      "BetterCrops.dll",
      "LookupAnything.dll",
      "TractorMod.zip_extracted",
      "TractorMod.zip_extracted/TractorMod",
      "TractorMod.zip_extracted/TractorMod/TractorMod.dll",
      "TractorMod.zip_extracted/TractorMod/assets",
      "TractorMod.zip_extracted/TractorMod/assets/tractor.png",
      "TractorMod.zip_extracted/TractorMod/manifest.json",
    ]);
    assert.ok((await readFile(path.join(folder, "BetterCrops.dll"))).equals(cropsBytes));
    assert.ok((await readFile(path.join(folder, "LookupAnything.dll"))).equals(lookupBytes));
    for (const [file, content] of Object.entries(TRACTOR_FILES))
      assert.equal(await readFile(path.join(folder, "TractorMod.zip_extracted", file), "utf8"), content);

    const lines = await consoleMessages(app.page);
    assert.deepEqual(lines.slice(lines.indexOf("Starting profile import…")), [
      "Starting profile import…",
      "Import cancelled.",
      "Starting profile import…",
      `Reading config file: ${invalid}`,
      "❌ Import failed: Invalid config file format.",
      "Starting profile import…",
      `Reading config file: ${exported}`,
      'Importing profile "Farm Share"…',
      'Profile "Farm Share" imported.',
      'Profile "Farm Share" created. Processing 3 mod(s)…',
      ...mods.flatMap((m, i) => [
        `Downloading ${m.name} v${m.version}… (${i + 1}/3)`,
        `Downloading ${m.name} v${m.version}…`,
        `Downloaded and installed ${m.name} v${m.version}.`,
        `✅ ${m.name} v${m.version} downloaded and installed.`,
      ]),
      summary,
    ]);

    // The same file again: a second profile. Mods the first imported profile holds are copied from
    // there, not fetched; the first mod it no longer holds, and the catalogue meanwhile has deleted
    // it. While that download waits, the player's copies of two mods land in the new folder: the
    // plain file counts as installed, the unpacked archive never does.
    const fetches = (mod) => proxy.requests.filter((r) => r === `GET /api/mods/${mod.hash}`).length;
    const before = mods.map(fetches);
    await rm(path.join(folder, "BetterCrops.dll"));
    const deleted = await fetch(`${catalogue.url}/api/mods/${mods[0].hash}`, {
      method: "DELETE",
      headers: { Authorization: `Bearer ${ADMIN_TOKEN}` },
    });
    assert.ok(deleted.ok, `DELETE answered ${deleted.status}`);
    await clickButton(app.page, "⬆ Import Config");
    await waitForText(app.page, 'Importing "Farm Share" will:', IMPORT_CARD);
    await waitForText(app.page, "Tractor Mod v4.16.6 — copied from \"Farm Share\"", IMPORT_CARD);
    const held = proxy.holdNext();
    await clickButton(app.page, "Import", { within: IMPORT_CARD });
    await held.arrived;
    state = await waitForState(home, (s) => s.profiles.length === 2);
    const second = state.profiles[1];
    assert.equal(second.name, "Farm Share (Imported)");
    const secondFolder = profileModsDir(home, second.id);
    await cp(path.join(folder, "LookupAnything.dll"), path.join(secondFolder, "LookupAnything.dll"));
    await cp(path.join(folder, "TractorMod.zip_extracted"), path.join(secondFolder, "TractorMod.zip_extracted"), {
      recursive: true,
    });
    await closeConsole(app.page);
    await waitForText(app.page, "Processing mod 1 of 3: Better Crops v2.1.0…", IMPORT_CARD);
    await saveScreenshot(app.page, "config-importing");
    held.release();

    const secondSummary =
      '✅ Profile "Farm Share (Imported)" imported. 1 mod(s) downloaded. 1 already installed. ⚠️ 1 mod(s) could not be installed.';
    await waitForText(app.page, secondSummary, IMPORT_CARD);
    await closeConsole(app.page);
    await saveScreenshot(app.page, "config-imported-again");
    assert.deepEqual(await importedRows(app.page), [
      "❌ Better Crops v2.1.0 — not on the catalogue server",
      "✅ Tractor Mod v4.16.6",
      "⏭️ Lookup Anything v1.40.0 — already installed",
    ]);
    // Asked for again: only the mod no profile holds; the unpacked archive came from the first
    // imported profile and the plain file in place was not fetched.
    assert.deepEqual(
      mods.map((mod, i) => fetches(mod) - before[i]),
      [1, 0, 0],
    );
    assert.ok((await consoleMessages(app.page)).includes("⏭️ Lookup Anything v1.40.0 — already installed, skipped."));
    assert.ok(
      (await consoleMessages(app.page)).includes(
        "❌ Better Crops v2.1.0 failed: Download failed with status: 404 Not Found",
      ),
    );
    // The new profile lists what it holds: the mod that could not be installed is left out, and
    // its card counts two.
    assert.deepEqual((await readState(home)).profiles[1].mods, sharedMods.slice(1));
    assert.ok((await consoleMessages(app.page)).includes("1 mod(s) that could not be installed were left out of the profile."));
    await openTab(app.page, "Profiles");
    await waitForText(app.page, "2 mods", profileCard("Farm Share (Imported)"));

    // The catalogue has the mod again: a retry fetches it, and only it.
    const form = new FormData();
    form.append("file", new Blob([cropsBytes]), "BetterCrops.dll");
    form.append("name", "Better Crops");
    form.append("version", "2.1.0");
    assert.equal((await fetch(`${catalogue.url}/api/mods`, { method: "POST", body: form })).status, 201);
    await openTab(app.page, "Config");
    const beforeRetry = mods.map(fetches);
    await clickButton(app.page, "Retry failed", { within: IMPORT_CARD });
    await waitForText(app.page, '✅ Profile "Farm Share (Imported)" imported. 2 mod(s) downloaded. 1 already installed.', IMPORT_CARD);
    assert.deepEqual(
      mods.map((mod, i) => fetches(mod) - beforeRetry[i]),
      [1, 0, 0],
    );
    assert.deepEqual(await importedRows(app.page), [
      "✅ Better Crops v2.1.0",
      "✅ Tractor Mod v4.16.6",
      "⏭️ Lookup Anything v1.40.0 — already installed",
    ]);
    assert.deepEqual(
      (await readState(home)).profiles[1].mods.map((m) => m.name),
      ["Tractor Mod", "Lookup Anything", "Better Crops"],
    );
    await openTab(app.page, "Profiles");
    await waitForText(app.page, "3 mods", profileCard("Farm Share (Imported)"));
  });
});
