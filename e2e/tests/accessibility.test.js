// Every tab checked by axe-core inside the app's own engine: contrast, names, roles and focus rules
// of WCAG 2 A and AA, with a profile, a catalogue mod and the console open, as a player sees them.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";

import { makeTempDir, startApp } from "../lib/app.js";
import { startHearthloft } from "../lib/hearthloft.js";
import { dataDir, makeGame, profileModsDir, stateFile } from "../lib/home.js";
import { openConsole, openTab } from "../lib/ui.js";

const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const FARM = "3c4d5e6f-7081-4a92-8d0e-1f2a3b4c5d6e";
const TABS = ["Mod Browser", "Upload Mod", "Profiles", "Config", "SMAPI", "Settings"];

describe("accessibility of every tab", () => {
  let catalogue;
  let app;

  before(async () => {
    catalogue = await startHearthloft({ listen: "127.0.0.1:0" });
    const form = new FormData();
    form.append("file", new Blob(["bytes"]), "Axe.dll");
    form.append("name", "Checked Mod");
    form.append("version", "1.0.0");
    assert.equal((await fetch(`${catalogue.url}/api/mods`, { method: "POST", body: form })).status, 201);
    const home = await makeTempDir("wrenfold-e2e-home-");
    await makeGame(home);
    await mkdir(profileModsDir(home, FARM), { recursive: true });
    await mkdir(dataDir(home), { recursive: true });
    const state = { active_profile_id: FARM, profiles: [{ id: FARM, name: "Farm", mods: [] }], backend_url: catalogue.url };
    await writeFile(stateFile(home), JSON.stringify(state));
    app = await startApp({ home, removeHome: true });
    await app.page.addScriptTag({ path: AXE });
    await openConsole(app.page);
    // Away from the console's button, whose colours change under the pointer.
    await app.page.mouse.move(1, 300);
    await app.page.waitForFunction(() => getComputedStyle(document.querySelector(".frame-console-toggle")).backgroundColor === "rgb(92, 56, 32)");
  });

  after(async () => {
    await app?.stop();
    await catalogue?.stop();
  });

  for (const tab of TABS)
    test(`${tab}: no WCAG 2 A or AA violation`, async () => {
      await openTab(app.page, tab);
      if (tab === "Mod Browser") await app.page.waitForSelector('li.sdv-mod-card[aria-label="Checked Mod"]');
      const violations = await app.page.evaluate(async () => {
        const result = await window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa"] } });
        return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} (${n.any[0]?.message ?? ""})`).slice(0, 4).join(" | ")}`);
      });
      assert.deepEqual(violations, []);
    });
});
