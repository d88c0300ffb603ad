// The window says why, shows what a profile holds, and works by keyboard: the first start without a
// catalogue, a profile's contents with a Remove and Open folder, keyboard-only activation and
// install with the focus where the player expects it, and the theme's focus ring. Real app, real
// Hearthloft on 127.0.0.1; "Open folder" runs on a virtual X display and reaches a stand-in for
// the system's opener on PATH.
import assert from "node:assert/strict";
import { chmod, mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { freePort, makeTempDir, startApp } from "../lib/app.js";
import { startHearthloft } from "../lib/hearthloft.js";
import { startXDisplay } from "../lib/x-display.js";
import { dataDir, gameModsDir, makeGame, profileModsDir, readState, readTree, stateFile, writeTree } from "../lib/home.js";
import { clickButton, consoleMessages, openTab, profileCard, saveScreenshot, waitForConsoleMessage, waitForText } from "../lib/ui.js";

const WAIT = { polling: 50, timeout: 30_000 };
const FARM = "1a2b3c4d-5e6f-4a70-8b9c-0d1e2f3a4b5c";
const CAVE = "2b3c4d5e-6f70-4a81-9c0d-1e2f3a4b5c6d";
const modCard = (name) => `li.sdv-mod-card[aria-label=${JSON.stringify(name)}]`;

async function writeState(home, state) {
  await mkdir(dataDir(home), { recursive: true });
  await writeFile(stateFile(home), JSON.stringify(state, null, 2));
}

/** What the focused element is: its tag, class and text, for messages. */
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e ? `${e.tagName.toLowerCase()}.${e.className} "${e.textContent.trim().slice(0, 40)}"` : "none";
  });

/** Presses Tab until the focused element matches `test` (in the page), at most `limit` times. */
async function tabTo(page, test, limit = 60) {
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press("Tab");
    if (await page.evaluate(test)) return;
  }
  throw new Error(`Tab never reached the control; focus is on ${await focused(page)}`);
}

describe("the window says why, shows a profile's contents and works by keyboard", () => {
  test("first start without a catalogue: the error box says so, Retry asks again, Settings opens", async () => {
    const port = await freePort();
    const home = await makeTempDir("wrenfold-e2e-home-");
    await writeState(home, { active_profile_id: null, profiles: [], backend_url: `http://127.0.0.1:${port}` });
    const app = await startApp({ home, removeHome: true });
    try {
      await openTab(app.page, "Profiles");
      await waitForText(app.page, "A profile is a set of mods kept in a folder of its own", "main");
      await openTab(app.page, "Mod Browser");
      await waitForText(app.page, `The catalogue server at http://127.0.0.1:${port} does not answer.`, ".mod-browser-error");
      await saveScreenshot(app.page, "mods-first-start-no-catalogue");
      const failures = async () => (await consoleMessages(app.page)).filter((l) => l.startsWith("Error loading mods:")).length;
      const before = await failures();
      await clickButton(app.page, "Retry", { within: ".mod-browser-error" });
      await waitForText(app.page, "does not answer.", ".mod-browser-error");
      for (let waited = 0; (await failures()) === before && waited < 10_000; waited += 100) await new Promise((r) => setTimeout(r, 100));
      assert.equal(await failures(), before + 1);
      await clickButton(app.page, "Settings", { within: ".mod-browser-error" });
      await app.page.waitForFunction(() => document.querySelector('header nav button[aria-current="page"]')?.textContent.includes("Settings"), WAIT);
    } finally {
      await app.stop();
    }
  });

  test("a profile's contents: a hand-made folder is removed from the profile and the game, and Open folder shows the profile's own", async () => {
    const home = await makeTempDir("wrenfold-e2e-home-");
    await makeGame(home);
    const hand = { "HandMade/manifest.json": '{"Name":"Hand Made"}', "HandMade/config.json": "{}" };
    await writeTree(profileModsDir(home, FARM), { "Listed.dll": "listed mod", ...hand });
    await writeTree(gameModsDir(home), { "Listed.dll": "listed mod", ...hand });
    await writeState(home, {
      active_profile_id: FARM,
      profiles: [{ id: FARM, name: "Farm", mods: [{ name: "Listed Mod", version: "1.0", hash: "a".repeat(64), file_name: "Listed.dll" }] }],
      backend_url: `http://127.0.0.1:${await freePort()}`,
    });
    // The system's opener: a script on PATH that writes down what it was asked to open.
    const bin = await makeTempDir("wrenfold-e2e-bin-");
    const opened = path.join(bin, "opened.txt");
    await writeFile(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    await chmod(path.join(bin, "xdg-open"), 0o755);
    const x = await startXDisplay();
    const app = await startApp({
      home,
      removeHome: true,
      dialogAnswers: [true],
      env: { PATH: `${bin}:${process.env.PATH}`, ...x.env },
    }).catch(async (error) => {
      await x.stop();
      throw error;
    });
    try {
      await openTab(app.page, "Profiles");
      await clickButton(app.page, "Show contents", { within: profileCard("Farm") });
      const list = `${profileCard("Farm")} .profile-contents-list`;
      await app.page.waitForSelector(`${list} li[aria-label="HandMade"]`, WAIT);
      assert.deepEqual(
        await app.page.$$eval(`${list} li`, (rows) => rows.map((r) => r.getAttribute("aria-label"))),
        ["Listed Mod", "HandMade"],
      );
      await saveScreenshot(app.page, "profiles-contents");
      await (await app.page.waitForSelector(`${list} button[aria-label="Remove HandMade"]`, WAIT)).click();
      await app.page.waitForFunction((sel) => !document.querySelector(`${sel} li[aria-label="HandMade"]`), WAIT, list);
      assert.deepEqual(Object.keys(await readTree(profileModsDir(home, FARM))), ["Listed.dll"]);
      assert.deepEqual(Object.keys(await readTree(gameModsDir(home))), ["Listed.dll"]);
      assert.equal((await readState(home)).profiles[0].mods.length, 1);

      await clickButton(app.page, "📂 Open folder", { within: profileCard("Farm") });
      for (let waited = 0; waited < 10_000; waited += 100) {
        const text = await readFile(opened, "utf8").catch(() => "");
        if (text) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.equal((await readFile(opened, "utf8")).trim(), `file://${profileModsDir(home, FARM)}`.replace(/ /g, "%20"));
    } finally {
      await app.stop();
      await x.stop();
    }
  });

  test("by keyboard alone: a profile is activated and a mod installed, the focus stays in place, the ring is the theme's", async () => {
    const catalogue = await startHearthloft({ listen: "127.0.0.1:0" });
    const form = new FormData();
    form.append("file", new Blob(["keyboard mod bytes"]), "KeyMod.dll");
    form.append("name", "Key Mod");
    form.append("version", "1.0.0");
    assert.equal((await fetch(`${catalogue.url}/api/mods`, { method: "POST", body: form })).status, 201);
    const home = await makeTempDir("wrenfold-e2e-home-");
    await makeGame(home);
    await mkdir(profileModsDir(home, FARM), { recursive: true });
    await mkdir(profileModsDir(home, CAVE), { recursive: true });
    await writeState(home, {
      active_profile_id: null,
      profiles: [
        { id: FARM, name: "Farm", mods: [] },
        { id: CAVE, name: "Cave", mods: [] },
      ],
      backend_url: catalogue.url,
    });
    const app = await startApp({ home, removeHome: true });
    const { page } = app;
    try {
      await openTab(page, "Profiles");
      await page.waitForSelector(profileCard("Cave"), WAIT);
      await page.evaluate(() => document.activeElement?.blur());
      // Activate "Cave" with Tab and Enter.
      await tabTo(page, () => document.activeElement?.textContent.trim() === "Activate" && !!document.activeElement.closest('[aria-label="Cave"]'));
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return `${style.outlineStyle} ${style.outlineColor}`;
      });
      assert.equal(ring, "solid rgb(240, 192, 64)");
      await saveScreenshot(page, "keyboard-focus-ring");
      await page.keyboard.press("Enter");
      // The Activate button goes with the activation: the card's heading takes the focus.
      await page.waitForFunction(() => document.activeElement?.closest('[aria-label="Cave"]') && document.activeElement.tagName === "H3", WAIT);
      assert.equal((await readState(home)).active_profile_id, CAVE);

      // Install "Key Mod" into the chosen profile "Farm" through the profile menu, by keyboard.
      await openTab(page, "Mod Browser");
      await page.waitForSelector(modCard("Key Mod"), WAIT);
      await page.evaluate(() => document.activeElement?.blur());
      await tabTo(page, () => document.activeElement?.classList.contains("mod-target-button"));
      await page.keyboard.press("ArrowDown");
      await page.waitForSelector(".mod-target-list", WAIT);
      // The menu opens on the current target; move to "Farm" and choose it.
      for (let i = 0; i < 5; i += 1) {
        const current = await page.evaluate(() => document.activeElement?.textContent ?? "");
        if (current.includes("Farm")) break;
        await page.keyboard.press("ArrowUp");
      }
      assert.match(await focused(page), /Farm/);
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => !document.querySelector(".mod-target-list"), WAIT);
      await waitForText(page, "Farm", ".mod-target-button");
      await tabTo(page, () => document.activeElement?.textContent.trim() === "⬇ Install");
      await page.keyboard.press("Enter");
      await page.waitForSelector(`${modCard("Key Mod")}.sdv-mod-installed`, WAIT);
      await page.waitForFunction((sel) => document.activeElement?.closest(sel) && document.activeElement.tagName === "H3", WAIT, modCard("Key Mod"));
      const state = await readState(home);
      assert.deepEqual(state.profiles.find((p) => p.id === FARM).mods.map((m) => m.name), ["Key Mod"]);
      // Escape closes the menu without choosing.
      await tabTo(page, () => document.activeElement?.classList.contains("mod-target-button"));
      await page.keyboard.press("ArrowDown");
      await page.waitForSelector(".mod-target-list", WAIT);
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector(".mod-target-list"), WAIT);
      await waitForText(page, "Farm", ".mod-target-button");
    } finally {
      await app.stop();
      await catalogue.stop();
    }
  });
});
