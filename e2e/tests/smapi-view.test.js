// The SMAPI view in the real app against a loopback GitHub (API and web hosts): installing from
// "not detected", updating an older SMAPI, cancelling a download, no game, and a GitHub that
// refuses or does not answer.
import assert from "node:assert/strict";
import { readdir, readFile, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, test } from "node:test";

import { freePort, makeTempDir, startApp } from "../lib/app.js";
import { startGitHubServer, smapiExecutable, SMAPI_OWNER } from "../lib/github-server.js";
import { gameDir, readTree, writeTree } from "../lib/home.js";
import { clickButton, closeConsole, consoleMessages, findButton, openTab, saveScreenshot, waitForConsoleMessage, waitForText } from "../lib/ui.js";

const WAIT = { polling: 50, timeout: 30_000 };
const CARD = 'section[aria-label="SMAPI Detection"]';
const GAME_LAUNCHER = "#!/bin/sh\n# the game's own launcher\nexec ./Stardew\\ Valley\n";
const manifest = (smapiVersion) =>
  JSON.stringify(
    {
      runtimeTarget: { name: ".NETCoreApp,Version=v6.0/osx-x64" },
      libraries: {
        "Stardew Valley/1.6.15": { type: "project" },
        [`StardewModdingAPI/${smapiVersion}`]: { type: "project" },
        "MonoGame.Framework/3.8.0.1641": { type: "package" },
      },
    },
    null,
    2,
  );

const mode = async (file) => (await stat(file)).mode & 0o777;

/** A game folder as Steam leaves it, optionally with an older SMAPI already put in front of it. */
async function makeGame(home, { olderSmapi = null } = {}) {
  const game = gameDir(home);
  await writeTree(game, { "Stardew Valley.deps.json": manifest("4.1.10"), "Stardew Valley.dll": "game" });
  if (olderSmapi)
    await writeTree(game, {
      StardewModdingAPI: smapiExecutable(olderSmapi),
      "StardewModdingAPI.deps.json": manifest(olderSmapi),
      StardewValley: smapiExecutable(olderSmapi),
      "StardewValley-original": GAME_LAUNCHER,
    });
  else await writeTree(game, { StardewValley: GAME_LAUNCHER });
  return game;
}

/** The texts of the progress line and the bar's fill, each time they change while the card installs. */
async function recordInstallStates(page) {
  await page.evaluate((card) => {
    window.__installStates = [];
    const note = () => {
      const line = document.querySelector(`${card} .smapi-install-progress p`);
      const fill = document.querySelector(`${card} .sdv-progress-fill`);
      if (!line || !fill) return;
      const entry = `${line.textContent} ${fill.classList.contains("sdv-progress-indeterminate") ? "sliding" : "full"}`;
      if (window.__installStates.at(-1) !== entry) window.__installStates.push(entry);
    };
    new MutationObserver(note).observe(document.querySelector(card), { subtree: true, childList: true, characterData: true, attributes: true });
  }, CARD);
}

describe("SMAPI view in the app", () => {
  let app;
  let github;

  afterEach(async () => {
    await app?.stop();
    await github?.close();
    app = null;
    github = null;
  });

  async function start({ gameOptions, githubOptions, env, noGame = false } = {}) {
    const home = await makeTempDir("wrenfold-e2e-home-");
    const game = noGame ? null : await makeGame(home, gameOptions);
    github = await startGitHubServer(githubOptions);
    app = await startApp({ home, removeHome: true, env: env ?? github.env });
    await openTab(app.page, "SMAPI");
    return { page: app.page, game };
  }

  test("installs the latest SMAPI from 'not detected', with progress, and swaps the launcher", async () => {
    const { page, game } = await start();
    await waitForText(page, "⚠️ SMAPI not detected", CARD);
    await page.waitForSelector('.frame-badge-warn[title="SMAPI not detected"]', WAIT);
    const install = await findButton(page, "⬇ Install SMAPI 4.1.10 Automatically");
    assert.equal(
      await page.$eval(`${CARD} a`, (a) => [a.textContent, a.getAttribute("href"), a.target].join(" | ")),
      `or download manually from GitHub | ${github.base}/${SMAPI_OWNER}/SMAPI/releases/latest | _blank`,
    );
    assert.deepEqual(github.requests[0], {
      url: `/api/repos/${SMAPI_OWNER}/SMAPI/releases/latest`,
      accept: "application/vnd.github+json",
    });
    await saveScreenshot(page, "smapi-not-detected");

    await recordInstallStates(page);
    const halfway = github.holdAsset();
    await install.click();
    await halfway.reached;
    await waitForText(page, "Downloading…", CARD);
    assert.equal(await (await findButton(page, "Installing…", { enabled: false })).evaluate((b) => b.disabled), true);
    assert.equal(await (await findButton(page, "↻ Re-check", { enabled: false })).evaluate((b) => b.disabled), true);
    await saveScreenshot(page, "smapi-downloading");
    halfway.release();

    await waitForText(page, "✅ SMAPI is installed and up-to-date", CARD);
    await waitForText(page, "✅ SMAPI 4.1.10 installed successfully!", `${CARD} .sdv-success`);
    await waitForText(page, "Version: 4.1.10 (latest)", CARD);
    await waitForText(page, `Path: ${path.join(game, "StardewModdingAPI")}`, CARD);
    // The tab's badge follows the detection that came after the installation.
    await page.waitForSelector('.frame-badge-ok[title="SMAPI 4.1.10"]', WAIT);
    await saveScreenshot(page, "smapi-installed");
    assert.deepEqual(await page.evaluate(() => window.__installStates), ["Downloading… sliding", "Installing… full"]);
    assert.equal(await page.$(`${CARD} .sdv-progress-track`), null);

    // SMAPI's files are in the game folder; SMAPI's executable stands where the game's launcher was.
    assert.equal(await readFile(path.join(game, "StardewValley"), "utf8"), smapiExecutable("4.1.10"));
    assert.equal(await mode(path.join(game, "StardewValley")), 0o755);
    assert.equal(await readFile(path.join(game, "StardewValley-original"), "utf8"), GAME_LAUNCHER);
    assert.equal(await readFile(path.join(game, "StardewModdingAPI.deps.json"), "utf8"), manifest("4.1.10"));
    assert.equal(await readFile(path.join(game, "smapi-internal", "config.json"), "utf8"), '{"DeveloperMode": false}');
    assert.match(await readFile(path.join(game, "Mods", "SaveBackup", "manifest.json"), "utf8"), /Save Backup/);
    assert.match(await readFile(path.join(game, "Mods", "ConsoleCommands", "manifest.json"), "utf8"), /4\.1\.10/);
    assert.equal(await mode(path.join(game, "unix-launcher.sh")), 0o755);
    assert.equal(await readFile(path.join(game, "StardewModdingAPI.dll"), "utf8"), "SMAPI 4.1.10 assembly");

    const lines = await consoleMessages(page);
    await closeConsole(page);
    assert.deepEqual(lines.slice(lines.indexOf("Downloading SMAPI v4.1.10…")), [
      "Downloading SMAPI v4.1.10…",
      "✅ SMAPI v4.1.10 installed successfully.",
      "SMAPI detected: v4.1.10.",
    ]);
  });

  test("shows an older SMAPI as outdated and updates it, keeping the game's own launcher", async () => {
    const { page, game } = await start({ gameOptions: { olderSmapi: "4.0.0" } });
    await waitForText(page, "⚠️ SMAPI is outdated", CARD);
    await waitForText(page, "Installed: 4.0.0 · Latest: 4.1.10", CARD);
    await saveScreenshot(page, "smapi-outdated");

    await clickButton(page, "⬇ Update SMAPI Automatically");
    await waitForText(page, "✅ SMAPI is installed and up-to-date", CARD);
    await waitForText(page, "Version: 4.1.10 (latest)", CARD);
    await saveScreenshot(page, "smapi-updated");
    assert.equal(await readFile(path.join(game, "StardewValley"), "utf8"), smapiExecutable("4.1.10"));
    assert.equal(await readFile(path.join(game, "StardewValley-original"), "utf8"), GAME_LAUNCHER);
    assert.equal(await readFile(path.join(game, "StardewModdingAPI"), "utf8"), smapiExecutable("4.1.10"));
    assert.ok((await consoleMessages(page)).includes("SMAPI detected: v4.0.0."));
  });

  test("a download cancelled from its progress keeps nothing and leaves the game as it was", async () => {
    const { page, game } = await start();
    const before = await readTree(game);
    const halfway = github.holdAsset();
    await clickButton(page, "⬇ Install SMAPI 4.1.10 Automatically");
    await halfway.reached;
    await waitForText(page, "Downloading…", CARD);
    await saveScreenshot(page, "smapi-cancel");
    await clickButton(page, "✖ Cancel", { within: CARD });
    await waitForConsoleMessage(page, "⏹ Download of SMAPI v4.1.10 cancelled.");
    await findButton(page, "⬇ Install SMAPI 4.1.10 Automatically");
    halfway.release();
    assert.equal(await page.$(`${CARD} .sdv-error`), null);
    assert.deepEqual(await readTree(game), before);
    const left = (await readdir(tmpdir())).filter((name) => name.startsWith("wrenfold-smapi-installer-"));
    assert.deepEqual(left, [], "the installer's temporary file stayed");
    const lines = await consoleMessages(page);
    assert.deepEqual(lines.slice(lines.indexOf("Downloading SMAPI v4.1.10…")), [
      "Downloading SMAPI v4.1.10…",
      "⏹ Download of SMAPI v4.1.10 cancelled.",
    ]);
  });

  test("without the game nothing is downloaded, and the block says why", async () => {
    const { page } = await start({ noGame: true });
    await waitForText(page, "Stardew Valley was not found in its default Steam location", CARD);
    const button = await findButton(page, "⬇ Install SMAPI 4.1.10 Automatically", { enabled: false });
    assert.equal(await button.evaluate((b) => b.disabled), true);
    assert.ok(!github.requests.some((r) => r.url.includes("/releases/download/") || r.url.startsWith("/assets/")));
  });

  test("a failed installation shows the backend's text and leaves the game as it was", async () => {
    const { page, game } = await start({ githubOptions: { assetMissing: true } });
    await clickButton(page, "⬇ Install SMAPI 4.1.10 Automatically");
    await waitForText(page, "❌ Download failed with status: 404 Not Found", `${CARD} .sdv-error`);
    await findButton(page, "⬇ Install SMAPI 4.1.10 Automatically");
    await saveScreenshot(page, "smapi-install-failed");
    assert.equal(await readFile(path.join(game, "StardewValley"), "utf8"), GAME_LAUNCHER);
    assert.ok(
      (await consoleMessages(page)).includes("❌ SMAPI installation failed: Download failed with status: 404 Not Found"),
    );
  });

  for (const [name, screenshot, setup, line] of [
    ["refuses with 403", "smapi-github-refused", { githubOptions: { refuse: true } }, /^Could not fetch latest SMAPI version \(HTTP 403\)\.$/],
    ["does not answer", "smapi-github-unreachable", { unreachable: true }, /^Could not fetch latest SMAPI version: HTTP request to .* failed: Connection refused$/],
  ])
    test(`when GitHub ${name} the install button stays disabled and the manual link remains`, async () => {
      let env;
      let web;
      if (setup.unreachable) {
        web = `http://127.0.0.1:${await freePort()}`;
        env = { WRENFOLD_GITHUB_API: `${web}/api`, WRENFOLD_GITHUB_WEB: web, WRENFOLD_SMAPI_OWNER: SMAPI_OWNER };
      }
      const { page } = await start({ githubOptions: setup.githubOptions, env });
      web ??= github.base;
      await waitForText(page, "⚠️ SMAPI not detected", CARD);
      await findButton(page, "↻ Re-check");
      await waitForConsoleMessage(page, "SMAPI not detected.");
      const lines = await consoleMessages(page);
      assert.ok(lines.some((l) => line.test(l)), lines.join("\n"));
      const button = await findButton(page, "⬇ Install SMAPI Automatically", { enabled: false });
      assert.equal(await button.evaluate((b) => b.disabled), true);
      assert.equal(await page.$eval(`${CARD} a`, (a) => a.getAttribute("href")), `${web}/${SMAPI_OWNER}/SMAPI/releases/latest`);
      await closeConsole(page);
      await saveScreenshot(page, screenshot);
    });
});
