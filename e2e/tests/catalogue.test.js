// The catalogue through the real app against a real Hearthloft on 127.0.0.1: a mod uploaded
// through the Upload view (then again, as a duplicate), listed in the Mod Browser, installed alone
// and in a batch of 20 into the active profile and the game's Mods folder, a mod whose file the
// server lost (404, and gone from the next listing), and a server that is down until it comes up.
// A long listing, which no server of ours would hold without its files, comes from a small
// loopback catalogue.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdir, readdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { freePort, makeTempDir, startApp } from "../lib/app.js";
import { startCatalogue } from "../lib/catalogue.js";
import { startCatalogueServer } from "../lib/catalogue-server.js";
import { dataDir, gameModsDir, makeGame, profileModsDir, readState, readTree, stateFile } from "../lib/home.js";
import { clickButton, consoleMessages, openTab, saveScreenshot, waitForConsoleMessage, waitForText } from "../lib/ui.js";
import { makeZip } from "../lib/zip.js";

const WAIT = { polling: 50, timeout: 30_000 };
const PROFILE_ID = "6f1d2c3b-4a5e-4f60-8b7c-9d0e1f2a3b4c";
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const card = (name) => `li.sdv-mod-card[aria-label=${JSON.stringify(name)}]`;

/** A HOME with one active profile "Farm", a game folder, and the catalogue address in state.json. */
async function makeHome(backendUrl) {
  const home = await makeTempDir("wrenfold-e2e-home-");
  await mkdir(profileModsDir(home, PROFILE_ID), { recursive: true });
  await makeGame(home);
  const state = { active_profile_id: PROFILE_ID, profiles: [{ id: PROFILE_ID, name: "Farm", mods: [] }], backend_url: backendUrl };
  await mkdir(dataDir(home), { recursive: true });
  await writeFile(stateFile(home), JSON.stringify(state, null, 2));
  return home;
}

/** The files of an installed mod's folder under `modsDir`. */
const installedTree = (modsDir, fileName) => readTree(path.join(modsDir, `${fileName}_extracted`));

/** Chooses `file` in the Upload view through the file input; the dialog script answers with it. */
async function chooseFile(page, file) {
  const input = await page.waitForSelector("#upload-file", WAIT);
  await input.click();
  await waitForText(page, `${path.basename(file)} (`, ".upload-card");
}

async function typeInto(page, selector, text) {
  const field = await page.waitForSelector(selector, WAIT);
  await field.click({ clickCount: 3 });
  await field.press("Backspace");
  await field.type(text);
}

describe("catalogue journeys", () => {
  let catalogue;
  let app;
  let page;
  let work;
  const modZip = makeZip({
    "CoolModPack/manifest.json": JSON.stringify({ Name: "Cool Mod Pack", Version: "1.0.0" }),
    "CoolModPack/CoolModPack.dll": randomBytes(200 * 1024),
  });
  const modHash = sha256(modZip);

  before(async () => {
    catalogue = await startCatalogue({ slowLink: { pieceDelayMs: 40 } });
    work = await makeTempDir("wrenfold-e2e-files-");
    const upload = path.join(work, "Cool_Mod-Pack.zip");
    await writeFile(upload, modZip);
    const home = await makeHome(catalogue.base);
    const named = path.join(work, "farm_pack_v3.zip");
    await writeFile(named, makeZip({ "FarmPack/manifest.json": JSON.stringify({ Name: "Harvest Helper", Version: "3.2.1" }), "FarmPack/x.dll": "x" }));
    const plain = path.join(work, "Other-Thing.dll");
    await writeFile(plain, "a plain assembly");
    // The file input is answered for the first upload, the duplicate, then two choices that are not uploaded.
    app = await startApp({ home, removeHome: true, dialogAnswers: [upload, upload, named, plain] });
    page = app.page;
  });

  after(async () => {
    await app?.stop();
    await catalogue?.close();
  });

  test("an upload stores the mod; the same file again is reported as a duplicate", async () => {
    await openTab(page, "Upload Mod");
    await chooseFile(page, path.join(work, "Cool_Mod-Pack.zip"));
    assert.equal(await page.$eval("#upload-name", (f) => f.value), "Cool Mod Pack");
    await typeInto(page, "#upload-version", "1.0.0");
    await clickButton(page, "Upload Mod");
    await waitForText(page, "✅ Upload successful!", ".sdv-success");
    await waitForText(page, `SHA-256: ${modHash}`, ".sdv-success");
    await saveScreenshot(page, "upload-success");
    await waitForConsoleMessage(page, `✅ Uploaded Cool Mod Pack v1.0.0. SHA-256: ${modHash}`);

    await clickButton(page, "⬆️ Upload Another");
    assert.equal(await page.$eval("#upload-name", (f) => f.value), "");
    await chooseFile(page, path.join(work, "Cool_Mod-Pack.zip"));
    await typeInto(page, "#upload-version", "1.0.0");
    await clickButton(page, "Upload Mod");
    await waitForText(page, "⚠️ Mod already exists on server (same hash — not re-uploaded).", ".sdv-success");
    await waitForText(page, `SHA-256: ${modHash}`, ".sdv-success");
    await saveScreenshot(page, "upload-duplicate");
    await waitForConsoleMessage(page, "⚠️ Cool Mod Pack v1.0.0 already exists on server (duplicate hash).");

    const stored = (await catalogue.listing())
      .filter((e) => e.hash === modHash)
      .map(({ name, version, hash, fileName, size }) => ({ name, version, hash, fileName, size }));
    assert.deepEqual(stored, [
      { name: "Cool Mod Pack", version: "1.0.0", hash: modHash, fileName: "Cool_Mod-Pack.zip", size: modZip.length },
    ]);
  });

  test("a chosen ZIP's manifest names the upload, and a newly chosen file replaces what it filled in", async () => {
    await clickButton(page, "⬆️ Upload Another");
    await chooseFile(page, path.join(work, "farm_pack_v3.zip"));
    await page.waitForFunction(() => document.querySelector("#upload-name")?.value === "Harvest Helper", WAIT);
    assert.equal(await page.$eval("#upload-version", (f) => f.value), "3.2.1");
    // A plain file has no manifest: the file-name rule, and no version left over from the ZIP.
    await chooseFile(page, path.join(work, "Other-Thing.dll"));
    await page.waitForFunction(() => document.querySelector("#upload-name")?.value === "Other Thing", WAIT);
    assert.equal(await page.$eval("#upload-version", (f) => f.value), "");
  });

  test("the uploaded mod is listed and installs into the active profile and the game", async () => {
    await openTab(page, "Mod Browser");
    await page.waitForSelector(card("Cool Mod Pack"), WAIT);
    assert.match(await page.$eval(card("Cool Mod Pack"), (li) => li.textContent), /v1\.0\.0 · 200\.\d KB/);
    await saveScreenshot(page, "mods-list");

    // The target menu unfolds over the list with every profile, and a press outside folds it.
    await (await page.waitForSelector(".mod-target-button", WAIT)).click();
    const options = await page.$$eval('.mod-target-list [role="option"]', (list) => list.map((o) => o.textContent));
    assert.deepEqual(options, ["— Select profile —", "Farm"]);
    await saveScreenshot(page, "mods-profile-menu");
    await page.mouse.click(700, 400);
    await page.waitForFunction(() => !document.querySelector(".mod-target-list"), WAIT);

    await clickButton(page, "⬇ Install", { within: card("Cool Mod Pack") });
    await page.waitForSelector(`${card("Cool Mod Pack")}.sdv-mod-installed`, WAIT);
    await waitForConsoleMessage(page, "✅ Cool Mod Pack v1.0.0 installed.");

    const expected = {
      "CoolModPack/manifest.json": JSON.stringify({ Name: "Cool Mod Pack", Version: "1.0.0" }),
    };
    for (const modsDir of [profileModsDir(app.home, PROFILE_ID), gameModsDir(app.home)]) {
      const tree = await installedTree(modsDir, "Cool_Mod-Pack.zip");
      assert.deepEqual(Object.keys(tree).sort(), ["CoolModPack/CoolModPack.dll", "CoolModPack/manifest.json"]);
      assert.equal(tree["CoolModPack/manifest.json"], expected["CoolModPack/manifest.json"]);
      assert.ok(!existsSync(path.join(modsDir, "Cool_Mod-Pack.zip")), "the archive was not removed");
    }
    const state = await readState(app.home);
    assert.deepEqual(state.profiles[0].mods, [
      { name: "Cool Mod Pack", version: "1.0.0", hash: modHash, file_name: "Cool_Mod-Pack.zip_extracted" },
    ]);
  });

  test("a batch of 20 starts at once, shows progress and installs every mod", async () => {
    const batch = [];
    for (let i = 1; i <= 20; i += 1) {
      const name = `Batch Mod ${String(i).padStart(2, "0")}`;
      const zip = makeZip({ [`Batch${i}/manifest.json`]: JSON.stringify({ Name: name }), [`Batch${i}/data.bin`]: randomBytes(600 * 1024) });
      const { status, entry } = await catalogue.upload(`Batch${i}.zip`, zip, name, "2.0.0");
      assert.equal(status, 201);
      batch.push({ name, hash: entry.hash, fileName: `Batch${i}.zip` });
    }
    await clickButton(page, "↻ Refresh");
    await page.waitForSelector(card("Batch Mod 20"), WAIT);
    for (const { name } of batch) await (await page.waitForSelector(`${card(name)} input[type=checkbox]`, WAIT)).click();

    // Record what the cards show while the batch runs.
    await page.evaluate(() => {
      const seen = (window.__batch = { percentages: new Set(), mostInstalling: 0 });
      new MutationObserver(() => {
        for (const text of document.querySelectorAll(".mod-card-progress-text")) {
          const pct = /^Downloading… (\d+)%$/.exec(text.textContent)?.[1];
          if (pct) seen.percentages.add(Number(pct));
        }
        seen.mostInstalling = Math.max(seen.mostInstalling, document.querySelectorAll(".mod-card-progress").length);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await clickButton(page, "⬇ Install Selected (20)");
    // Mid-batch: a card with its progress bar scrolled to the top for the screenshot.
    await page.waitForFunction(() => {
      const bars = document.querySelectorAll(".mod-card-progress");
      if (bars.length < 2) return false;
      bars[0].closest("li").scrollIntoView({ block: "start" });
      return true;
    }, WAIT);
    await saveScreenshot(page, "mods-batch-progress");

    await page.waitForFunction(() => document.querySelectorAll(".sdv-mod-card.sdv-mod-installed").length === 21, WAIT);
    await saveScreenshot(page, "mods-batch-done");
    const seen = await page.evaluate(() => ({ percentages: [...window.__batch.percentages], mostInstalling: window.__batch.mostInstalling }));
    assert.equal(seen.mostInstalling, 20, "the page did not start the whole batch at once");
    assert.ok(seen.percentages.some((pct) => pct > 0 && pct < 100), `no progress was shown: ${JSON.stringify(seen)}`);

    const state = await readState(app.home);
    assert.deepEqual(
      state.profiles[0].mods.map((m) => m.hash).sort(),
      [modHash, ...batch.map((b) => b.hash)].sort(),
    );
    const profileDir = profileModsDir(app.home, PROFILE_ID);
    const expectedFolders = ["Cool_Mod-Pack.zip_extracted", ...batch.map((b) => `${b.fileName}_extracted`)].sort();
    assert.deepEqual((await readdir(profileDir)).sort(), expectedFolders);
    assert.deepEqual((await readdir(gameModsDir(app.home))).sort(), expectedFolders);
    const lines = await consoleMessages(page);
    for (const { name } of batch) assert.ok(lines.includes(`✅ ${name} v2.0.0 installed.`), `no closing line for ${name}`);
  });

  test("a mod whose file the server no longer has shows the backend's text on its card", async () => {
    const zip = makeZip({ "Lost/manifest.json": "{}" });
    const { entry } = await catalogue.upload("Lost.zip", zip, "Lost Mod", "0.1");
    await catalogue.forgetFile(entry.hash);
    await clickButton(page, "↻ Refresh");
    await page.waitForSelector(card("Lost Mod"), WAIT);
    await clickButton(page, "⬇ Install", { within: card("Lost Mod") });
    const failure = `Download failed with status: ${catalogue.lostFileStatus}`;
    await waitForText(page, `❌ ${failure}`, card("Lost Mod"));
    await saveScreenshot(page, "mods-missing-file");
    await waitForConsoleMessage(page, `❌ Failed to install Lost Mod: ${failure}`);
    assert.equal(await page.$eval(`${card("Lost Mod")} .mod-card-install`, (b) => b.disabled), false);
    assert.ok(!(await readState(app.home)).profiles[0].mods.some((m) => m.hash === entry.hash));
    // The server dropped the entry whose file it lost: the next listing no longer offers it.
    await clickButton(page, "↻ Refresh");
    await page.waitForFunction((sel) => !document.querySelector(sel), WAIT, card("Lost Mod"));
  });
});

describe("a catalogue that is down", () => {
  let app;
  let catalogue;
  let port;

  before(async () => {
    port = await freePort();
    app = await startApp({ home: await makeHome(`http://127.0.0.1:${port}/`), removeHome: true });
  });

  after(async () => {
    await app?.stop();
    await catalogue?.close();
  });

  test("shows the error box, and a refresh lists the mods once it is up", async () => {
    const { page } = app;
    await page.waitForSelector(".mod-browser .sdv-error", WAIT);
    const box = await page.$eval(".mod-browser .sdv-error .mod-browser-error-text", (e) => e.textContent);
    assert.equal(box, `⚠️ The catalogue server at http://127.0.0.1:${port} does not answer.`);
    assert.equal(await page.$(".mod-browser-empty"), null);
    await waitForConsoleMessage(page, `Error loading mods: The catalogue server at http://127.0.0.1:${port} does not answer. (Failed to fetch)`);
    await saveScreenshot(page, "mods-server-down");

    catalogue = await startCatalogue({ port });
    await catalogue.upload("Up.zip", makeZip({ "Up/manifest.json": "{}" }), "Back Up", "1.0");
    await clickButton(page, "↻ Refresh");
    await page.waitForSelector(card("Back Up"), WAIT);
    assert.equal(await page.$(".mod-browser .sdv-error"), null);
    await waitForConsoleMessage(page, "Loaded 1 mod(s) from server.");
  });
});

describe("a long catalogue", () => {
  const COUNT = 400;
  let app;
  let catalogue;

  before(async () => {
    // Listed only: these are never downloaded.
    catalogue = await startCatalogueServer({
      entries: Array.from({ length: COUNT }, (_, i) => ({
        name: `Long List Mod ${String(i + 1).padStart(3, "0")}`,
        version: `1.${i}`,
        hash: sha256(String(i)),
        fileName: `Mod${i + 1}.zip`,
        size: 1024 * (i + 1),
      })),
    });
    app = await startApp({ home: await makeHome(catalogue.base), removeHome: true });
  });

  after(async () => {
    await app?.stop();
    await catalogue?.close();
  });

  /** The names of the cards in the page, top to bottom. */
  const shownNames = (page) =>
    page.$$eval("li.sdv-mod-card", (cards) =>
      cards.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map((c) => c.getAttribute("aria-label")),
    );

  test("shows the cards near the view, in order, down to the last one", async () => {
    const { page } = app;
    await page.waitForSelector(card("Long List Mod 001"), WAIT);
    const first = await shownNames(page);
    assert.ok(first.length < 40, `${first.length} cards are in the page at once`);
    assert.deepEqual(first, first.map((_, i) => `Long List Mod ${String(i + 1).padStart(3, "0")}`));

    await page.$eval(".frame-main", (main) => (main.scrollTop = main.scrollHeight));
    await page.waitForSelector(card("Long List Mod 400"), WAIT);
    const last = await shownNames(page);
    assert.equal(last.at(-1), "Long List Mod 400");
    const firstShown = Number(last[0].slice(-3));
    assert.deepEqual(last, last.map((_, i) => `Long List Mod ${String(firstShown + i).padStart(3, "0")}`));
    assert.match(await page.$eval(card("Long List Mod 400"), (li) => li.textContent), /v1\.399 · 400\.0 KB/);
    // The last card sits wholly inside the scrolled area, with the main area's own padding below.
    const gap = await page.$eval(card("Long List Mod 400"), (li) => {
      const main = li.closest(".frame-main").getBoundingClientRect();
      return main.bottom - li.getBoundingClientRect().bottom;
    });
    assert.ok(gap >= 0, `the last card is cut off by ${-gap}px`);
    await saveScreenshot(page, "mods-long-list-end");
  });
});
