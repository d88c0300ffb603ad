// The frame in the real app: the loading screen giving way to it, the six tabs and their views,
// the fonts the engine really draws with, and the console panel. Saves a screenshot of every tab
// and of the open console to e2e/artifacts/ for a look.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { afterEach, beforeEach, describe, test } from "node:test";

import { makeTempDir, startApp } from "../lib/app.js";
import { dataDir, stateFile } from "../lib/home.js";
import { clickButton, consoleMessages, openTab, saveScreenshot, waitForFrame, waitForText } from "../lib/ui.js";

// [tab label, text of its button, heading of its view, screenshot name]
const TABS = [
  ["Mod Browser", "📦 Mod Browser", "📦 Mod Browser", "tab-mods"],
  ["Upload Mod", "⬆️ Upload Mod", "⬆️ Upload Mod", "tab-upload"],
  ["Profiles", "👤 Profiles", "👤 Profiles", "tab-profiles"],
  ["Config", "🗂️ Config", "🗂️ Config Import / Export", "tab-config"],
  ["SMAPI", "⚙️ SMAPI!", "⚙️ SMAPI Status", "tab-smapi"], // no SMAPI under this HOME: the "!" badge
  ["Settings", "🔧 Settings", "🔧 Settings", "tab-settings"],
];

const mod = (name, n) => ({ name, version: `1.${n}.0`, hash: String(n).repeat(64), file_name: `${name}.zip` });

/** A player's state: three profiles, the second active, with 2, 1 and 0 mods. */
const STATE = {
  active_profile_id: "2a7c3f0e-8d41-4b6a-9e25-5f1d0c8b7a62",
  profiles: [
    { id: "0f3e9b1a-6c2d-4e8f-a1b7-3d5c9e0f2a41", name: "Vanilla+", mods: [mod("UIInfoSuite", 1), mod("LookupAnything", 2)] },
    { id: "2a7c3f0e-8d41-4b6a-9e25-5f1d0c8b7a62", name: "Farm Life", mods: [mod("ContentPatcher", 3)] },
    { id: "7b1d4e2c-3f5a-4c8e-b9d0-1e6f2a7c8b93", name: "Speedrun", mods: [] },
  ],
  backend_url: "http://localhost:5000",
};

describe("the frame in the app", () => {
  let app;
  let page;

  beforeEach(async () => {
    app = await startApp({ removeHome: true, home: await seededHome() });
    page = app.page;
  });

  afterEach(async () => {
    await app?.stop();
    app = null;
  });

  async function seededHome() {
    const home = await makeTempDir("wrenfold-e2e-home-");
    await mkdir(dataDir(home), { recursive: true });
    await writeFile(stateFile(home), JSON.stringify(STATE, null, 2));
    return home;
  }

  test("the loading screen gives way to the frame, Mod Browser active and the console hidden", async () => {
    // Watch the page from its very first node, then load it again.
    await page.evaluateOnNewDocument(() => {
      window.__screens = [];
      new MutationObserver(() => {
        const loading = document.querySelector(".frame-loading");
        const screen = loading ? `loading: ${loading.textContent}` : document.querySelector(".frame") ? "frame" : null;
        if (screen && window.__screens.at(-1) !== screen) window.__screens.push(screen);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await page.reload({ waitUntil: "load" });
    await waitForFrame(page);

    assert.deepEqual(await page.evaluate(() => window.__screens), ["loading: 🌾TALLOWMERELoading…", "frame"]);
    assert.equal(await page.$(".frame-loading"), null);
    assert.equal(
      await page.$eval('header nav button[aria-current="page"]', (b) => b.textContent),
      "📦 Mod Browser",
    );
    await waitForText(page, "📦 Mod Browser", "main h2");
    assert.equal(await page.$('section[aria-label="Console"]'), null);
    assert.equal(await page.$eval("footer button", (b) => b.textContent), "► CONSOLE");
  });

  test("each tab shows its view and is marked active; a screenshot of each", async () => {
    await waitForFrame(page);
    await waitForText(page, "!", ".frame-badge");
    assert.deepEqual(
      await page.$$eval("header nav button", (buttons) => buttons.map((b) => b.textContent)),
      TABS.map(([, button]) => button),
    );
    assert.equal(await page.$eval(".frame-badge", (b) => b.title), "SMAPI not detected");
    for (const [label, , heading, shot] of TABS) {
      await openTab(page, label);
      await waitForText(page, heading, "main h2");
      assert.deepEqual(
        await page.$$eval("header nav button", (buttons) => buttons.map((b) => b.className.split(" ").at(-1))),
        TABS.map(([other]) => (other === label ? "sdv-nav-active" : "sdv-nav-inactive")),
      );
      if (label === "Profiles") await waitForText(page, "● Active", 'li[aria-label="Farm Life"]');
      await saveScreenshot(page, shot);
    }
  });

  test("the engine draws icons with the colour emoji font and text with the two pixel fonts", async () => {
    await openTab(page, "Profiles");
    await waitForText(page, "Farm Life", "main");
    const cdp = await page.target().createCDPSession();
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
    /** Family names of the fonts that drew the glyphs of every element matching `selector`. */
    async function fontsOf(selector) {
      const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
      assert.ok(nodeIds.length > 0, `nothing matches ${selector}`);
      const families = new Set();
      for (const nodeId of nodeIds) {
        const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
        for (const font of fonts) families.add(font.familyName);
      }
      return [...families].sort();
    }
    // [elements, fonts their glyphs come from]
    const cases = [
      ["header nav button .emoji", ["Noto Color Emoji"]],
      [".frame-brand-icon", ["Noto Color Emoji"]],
      ["main h2 .emoji", ["Noto Color Emoji"]],
      [".frame-seedling", ["Noto Color Emoji"]],
      [".frame-brand-title", ["Press Start 2P"]],
      ["main h2", ["Noto Color Emoji", "Press Start 2P"]],
      ["header nav button", ["Noto Color Emoji", "VT323"]],
      [".profile-card-name", ["VT323"]],
      [".profile-card-count", ["VT323"]],
      // Their icons are emoji spans (📂 Open folder); the text itself is the pixel font.
      ["main button", ["Noto Color Emoji", "VT323"]],
      [".frame-version", ["VT323"]],
    ];
    for (const [selector, families] of cases) assert.deepEqual(await fontsOf(selector), families, selector);

    // One glyph per character: no ligature squeezes "fi" into one cell of the monospace grid.
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: ".profiles-create-hint" });
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    const text = await page.$eval(".profiles-create-hint", (hint) => hint.textContent);
    assert.equal(text, "Create a new mod profile");
    assert.deepEqual(fonts.map((f) => [f.familyName, f.glyphCount]), [["VT323", text.length]]);
    await cdp.detach();
  });

  test("the console holds the start-up lines, grows by its handle, and CLEAR empties it", async () => {
    await waitForFrame(page);
    await clickButton(page, "► CONSOLE");
    await waitForText(page, "SMAPI not detected.", 'section[aria-label="Console"]');
    // The first tab, the Mod Browser, fetches the catalogue meanwhile and logs its own lines.
    const fromTheBrowser = /^(Fetching mod list from server…|Loaded \d+ mod\(s\) from server\.|Error loading mods: .*)$/;
    const startup = (await consoleMessages(page)).filter((line) => !fromTheBrowser.test(line));
    assert.equal(startup[0], "Loading profiles…");
    assert.deepEqual(startup.slice(1).sort(), ["Loaded 3 profile(s). Active: Farm Life.", "SMAPI not detected."]);
    assert.equal(await page.$eval("footer button", (b) => b.textContent), "▼ CONSOLE");
    const height = await page.$eval('section[aria-label="Console"]', (s) => s.getBoundingClientRect().height);
    assert.equal(height, 200);
    await saveScreenshot(page, "console-open");

    // Dragging the handle 120 pixels up makes the panel 120 pixels taller.
    const handle = await page.$('[data-testid="console-handle"]');
    const box = await handle.boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 120, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.$eval('section[aria-label="Console"]', (s) => s.getBoundingClientRect().height), 320);

    // Three quick clicks on the version label bring out the duck, which speaks in the console.
    const version = await page.$(".frame-version");
    for (let i = 0; i < 3; i++) await version.click();
    await page.waitForSelector('.sdv-duck[title="QUACK!"]');
    assert.match((await consoleMessages(page)).at(-1), /QUACK/i);

    await clickButton(page, "CLEAR");
    await waitForText(page, "No output yet.", 'section[aria-label="Console"]');
    assert.deepEqual(await consoleMessages(page), []);

    await clickButton(page, "▼ CONSOLE");
    await page.waitForFunction(() => !document.querySelector('section[aria-label="Console"]'));
  });

  test("at the smallest window all six tabs show whole, and a shrinking window keeps the status bar", async () => {
    await waitForFrame(page);
    /** Where the tabs and the status bar are, against the window. */
    const layout = () =>
      page.evaluate(() => {
        const nav = document.querySelector("header nav");
        const navBox = nav.getBoundingClientRect();
        const status = document.querySelector("footer").getBoundingClientRect();
        return {
          window: [window.innerWidth, window.innerHeight],
          tabsScroll: nav.scrollWidth > nav.clientWidth,
          tabsCut: [...nav.querySelectorAll("button")]
            .filter((b) => b.getBoundingClientRect().left < navBox.left || b.getBoundingClientRect().right > navBox.right)
            .map((b) => b.textContent),
          statusOnScreen: status.top >= 0 && status.bottom <= window.innerHeight && status.height > 0,
          console: document.querySelector('section[aria-label="Console"]')?.getBoundingClientRect().height ?? null,
          main: document.querySelector("main").getBoundingClientRect().height,
        };
      });

    // The console dragged as tall as it goes in the window the app opens with (70% of 700).
    await clickButton(page, "► CONSOLE");
    const handle = await (await page.$('[data-testid="console-handle"]')).boundingBox();
    await page.mouse.move(handle.x + 20, handle.y + 3);
    await page.mouse.down();
    await page.mouse.move(handle.x + 20, 0, { steps: 4 });
    await page.mouse.up();
    assert.equal((await layout()).console, 490);

    // The window at its smallest size: the panel comes down to 70% of the new height.
    await page.setViewport({ width: 800, height: 600 });
    await page.waitForFunction(() => window.innerWidth === 800 && window.innerHeight === 600);
    await page.waitForFunction(() => document.querySelector('section[aria-label="Console"]').offsetHeight === 420);
    const small = await layout();
    assert.deepEqual(small, { ...small, window: [800, 600], tabsScroll: false, tabsCut: [], statusOnScreen: true });
    assert.ok(small.main > 0, "the main area kept no room");
    await saveScreenshot(page, "frame-800x600-console-tall");

    await clickButton(page, "▼ CONSOLE");
    assert.deepEqual((await layout()).tabsCut, []);
    await saveScreenshot(page, "frame-800x600");

    // Narrower than the window allows (a larger text size does the same): the tab bar scrolls.
    await page.setViewport({ width: 600, height: 600 });
    await page.waitForFunction(() => window.innerWidth === 600);
    assert.equal((await layout()).tabsScroll, true);
  });
});
