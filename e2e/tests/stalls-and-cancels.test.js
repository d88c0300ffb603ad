// Nothing in the Mod Browser waits for ever, and a running download can be stopped: a catalogue
// that accepts and never answers, a download whose answer stops mid-body, a download cancelled from
// its card, and an install that goes on, and is seen, while another tab is shown. Real app, real
// Hearthloft, relays on 127.0.0.1.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdir, readdir, writeFile } from "node:fs/promises";
import { describe, test } from "node:test";

import { makeTempDir, startApp } from "../lib/app.js";
import { startHearthloft } from "../lib/hearthloft.js";
import { dataDir, gameModsDir, makeGame, profileModsDir, readState, readTree, stateFile } from "../lib/home.js";
import { startSlowLink } from "../lib/slow-link.js";
import { startSilentServer, startStallingRelay } from "../lib/stalling-relay.js";
import { clickButton, consoleMessages, findButton, openTab, saveScreenshot, waitForConsoleMessage } from "../lib/ui.js";
import { makeZip } from "../lib/zip.js";

const WAIT = { polling: 100, timeout: 30_000 };
const PROFILE_ID = "0c4a7e1d-2b3f-4a5c-8d6e-7f8091a2b3c4";
const card = (name) => `li.sdv-mod-card[aria-label=${JSON.stringify(name)}]`;
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

/** A HOME with one active profile "Farm" (its copy in the game), and the catalogue address. */
async function makeHome(backendUrl) {
  const home = await makeTempDir("wrenfold-e2e-home-");
  await mkdir(profileModsDir(home, PROFILE_ID), { recursive: true });
  await makeGame(home);
  await mkdir(gameModsDir(home), { recursive: true });
  const state = { active_profile_id: PROFILE_ID, profiles: [{ id: PROFILE_ID, name: "Farm", mods: [] }], backend_url: backendUrl };
  await mkdir(dataDir(home), { recursive: true });
  await writeFile(stateFile(home), JSON.stringify(state, null, 2));
  return home;
}

/** A Hearthloft holding one mod of `size` random bytes named `name`. */
async function catalogueWith(name, size) {
  const server = await startHearthloft({ listen: "127.0.0.1:0" });
  const zip = makeZip({ [`${name.replace(/ /g, "")}/manifest.json`]: JSON.stringify({ Name: name }), [`${name.replace(/ /g, "")}/data.bin`]: randomBytes(size) });
  const form = new FormData();
  form.append("file", new Blob([zip]), "Mod.zip");
  form.append("name", name);
  form.append("version", "1.0.0");
  assert.equal((await fetch(`${server.url}/api/mods`, { method: "POST", body: form })).status, 201);
  return { server, hash: sha256(zip), port: Number(new URL(server.url).port) };
}

/** Nothing of a download stayed in the profile or the game: no mod, no temporary file, no record. */
async function assertNothingKept(home) {
  assert.deepEqual(await readdir(profileModsDir(home, PROFILE_ID)), []);
  assert.deepEqual(await readTree(gameModsDir(home)), {});
  assert.deepEqual((await readState(home)).profiles[0].mods, []);
}

describe("stalls", { concurrency: 2 }, () => {
  test("a catalogue that accepts and never answers: the listing gives up after 30 s and Refresh works", async () => {
    const silent = await startSilentServer();
    const app = await startApp({ home: await makeHome(silent.base), removeHome: true });
    try {
      await openTab(app.page, "Mod Browser");
      await app.page.waitForFunction(() => document.body.textContent.includes("Loading mods from server…"), WAIT);
      assert.equal(await (await findButton(app.page, "Loading…", { enabled: false })).evaluate((b) => b.disabled), true);
      await app.page.waitForFunction(
        () => document.querySelector(".mod-browser-error")?.textContent.includes("did not answer within 30 seconds"),
        { polling: 200, timeout: 45_000 },
      );
      await saveScreenshot(app.page, "mods-listing-timed-out");
      await clickButton(app.page, "↻ Refresh");
      await app.page.waitForFunction(() => document.body.textContent.includes("Loading mods from server…"), WAIT);
      assert.ok(silent.connections() >= 1);
    } finally {
      await app.stop();
      await silent.close();
    }
  });

  test("a download whose answer stops mid-body fails after 60 s with a text that says so, keeping nothing", async () => {
    const { server } = await catalogueWith("Stuck Mod", 512 * 1024);
    const relay = await startStallingRelay(Number(new URL(server.url).port), { afterBytes: 100 * 1024 });
    const app = await startApp({ home: await makeHome(relay.base), removeHome: true });
    try {
      await openTab(app.page, "Mod Browser");
      await clickButton(app.page, "⬇ Install", { within: card("Stuck Mod") });
      await app.page.waitForFunction(() => document.querySelector(".mod-card-progress"), WAIT);
      await app.page.waitForFunction(
        (selector) => document.querySelector(selector)?.textContent.includes("❌ Download stalled: no data arrived for 60 seconds"),
        { polling: 500, timeout: 90_000 },
        card("Stuck Mod"),
      );
      assert.equal(relay.stalledDownloads(), 1);
      await findButton(app.page, "⬇ Install", { within: card("Stuck Mod") });
      await waitForConsoleMessage(app.page, "❌ Failed to install Stuck Mod: Download stalled: no data arrived for 60 seconds");
      await assertNothingKept(app.home);
    } finally {
      await app.stop();
      await relay.close();
      await server.stop();
    }
  });
});

describe("a download that runs", () => {
  test("is cancelled from its card: one console line, and the profile and the game stay as they were", async () => {
    const { server } = await catalogueWith("Big Mod", 3 * 1024 * 1024);
    const link = await startSlowLink(Number(new URL(server.url).port), { pieceBytes: 16 * 1024, pieceDelayMs: 40 });
    const app = await startApp({ home: await makeHome(`http://127.0.0.1:${link.port}`), removeHome: true });
    try {
      await openTab(app.page, "Mod Browser");
      await clickButton(app.page, "⬇ Install", { within: card("Big Mod") });
      await app.page.waitForFunction(
        (selector) => /Downloading… \d+%/.test(document.querySelector(`${selector} .mod-card-progress-text`)?.textContent ?? ""),
        WAIT,
        card("Big Mod"),
      );
      await saveScreenshot(app.page, "mods-downloading-cancel");
      await (await app.page.waitForSelector(`${card("Big Mod")} button[aria-label="Cancel the download of Big Mod"]`, { ...WAIT, visible: true })).click();
      await waitForConsoleMessage(app.page, "⏹ Download of Big Mod cancelled.");
      await findButton(app.page, "⬇ Install", { within: card("Big Mod") });
      assert.equal(await app.page.$(`${card("Big Mod")} .sdv-progress-track`), null);
      assert.ok(!(await consoleMessages(app.page)).some((line) => line.startsWith("❌")));
      await assertNothingKept(app.home);
    } finally {
      await app.stop();
      await link.close();
      await server.stop();
    }
  });

  test("goes on while another tab is shown, and its card still shows it, once, when the player comes back", async () => {
    const { server, hash } = await catalogueWith("Slow Mod", 2 * 1024 * 1024);
    const link = await startSlowLink(Number(new URL(server.url).port), { pieceBytes: 16 * 1024, pieceDelayMs: 30 });
    const app = await startApp({ home: await makeHome(`http://127.0.0.1:${link.port}`), removeHome: true });
    try {
      await openTab(app.page, "Mod Browser");
      await clickButton(app.page, "⬇ Install", { within: card("Slow Mod") });
      await app.page.waitForSelector(`${card("Slow Mod")} .mod-card-progress`, WAIT);
      await openTab(app.page, "Profiles");
      await openTab(app.page, "Mod Browser");
      // Still under way: its progress, and no Install button to start it a second time.
      await app.page.waitForSelector(`${card("Slow Mod")} .mod-card-progress`, WAIT);
      await findButton(app.page, "…", { within: card("Slow Mod"), enabled: false });
      await app.page.waitForSelector(`${card("Slow Mod")}.sdv-mod-installed`, WAIT);
      const lines = await consoleMessages(app.page);
      assert.equal(lines.filter((line) => line === "✅ Slow Mod v1.0.0 installed.").length, 1);
      const state = await readState(app.home);
      assert.deepEqual(state.profiles[0].mods.map((m) => m.hash), [hash]);
    } finally {
      await app.stop();
      await link.close();
      await server.stop();
    }
  });
});
