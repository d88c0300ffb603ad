// The Settings view in the real app: the catalogue address typed and saved with the view's own
// controls lands in state.json, and the next start shows it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { after, describe, test } from "node:test";

import { makeTempDir, startApp } from "../lib/app.js";
import { dataDir, stateFile, waitForState } from "../lib/home.js";
import {
  clickButton,
  consoleMessages,
  findButton,
  openTab,
  retype,
  saveScreenshot,
  waitForConsoleMessage,
  waitForText,
} from "../lib/ui.js";

const ADDRESS_FIELD = "input#settings-backend-url";

describe("Settings view in the app", () => {
  let app;
  let home;

  let unlock = async () => {};

  after(async () => {
    await unlock();
    await app?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });

  test("saves the trimmed address into state.json, and the next start shows it", async () => {
    home = await makeTempDir("wrenfold-e2e-home-");
    app = await startApp({ home });
    let page = app.page;
    await openTab(page, "Settings");
    await waitForText(page, "Backend Connection");
    assert.equal(
      await page.$eval("label.sdv-label", (label) => [label.textContent, label.htmlFor].join()),
      "Backend URL,settings-backend-url",
    );
    const field = await page.$(ADDRESS_FIELD);
    assert.deepEqual(await field.evaluate((f) => [f.type, f.value, f.placeholder]), [
      "url",
      "http://localhost:5000",
      "http://localhost:5000",
    ]);

    // Blanks only cannot be saved.
    await retype(field, "   ");
    await findButton(page, "Save Settings", { enabled: false });

    await retype(field, "  http://127.0.0.1:8123/  ");
    await clickButton(page, "Save Settings");
    await waitForText(page, "✅ Saved!", ".sdv-success");
    await saveScreenshot(page, "settings-saved");

    const saved = await waitForState(home, (s) => s.backend_url !== "http://localhost:5000");
    assert.deepEqual(saved, { active_profile_id: null, profiles: [], backend_url: "http://127.0.0.1:8123/" });
    assert.equal(await readFile(stateFile(home), "utf8"), JSON.stringify(saved, null, 2));
    await waitForConsoleMessage(page, "Backend URL updated to http://127.0.0.1:8123/.");
    // The field keeps the text as typed.
    assert.equal(await page.$eval(ADDRESS_FIELD, (f) => f.value), "  http://127.0.0.1:8123/  ");

    await app.stop();
    app = await startApp({ home });
    page = app.page;
    await openTab(page, "Settings");
    await page.waitForFunction(
      (sel) => document.querySelector(sel)?.value === "http://127.0.0.1:8123/",
      { polling: 50, timeout: 15_000 },
      ADDRESS_FIELD,
    );
  });

  test("a save the state file refuses shows why in an error box, logs it, and claims no success", async () => {
    await app?.stop();
    app = null;
    if (home) await rm(home, { recursive: true, force: true });
    home = await makeTempDir("wrenfold-e2e-home-");
    const state = { active_profile_id: null, profiles: [], backend_url: "http://127.0.0.1:7001" };
    await mkdir(dataDir(home), { recursive: true });
    await writeFile(stateFile(home), JSON.stringify(state, null, 2));
    const reason = await makeReadOnly(stateFile(home));
    unlock = () => makeWritable(stateFile(home));

    app = await startApp({ home });
    const page = app.page;
    await openTab(page, "Settings");
    await retype(await page.waitForSelector(ADDRESS_FIELD), "http://127.0.0.1:7002");
    await clickButton(page, "Save Settings");

    await waitForText(page, `❌ Settings were not saved: ${reason}`, ".sdv-error");
    await findButton(page, "Save Settings");
    assert.equal(await page.$(".sdv-success"), null);
    assert.deepEqual((await consoleMessages(page)).slice(-2), [
      "Backend URL updated to http://127.0.0.1:7002.",
      `❌ Failed to save settings: ${reason} — The system did not allow the change: check that your account may write to that folder and try again.`,
    ]);
    await saveScreenshot(page, "settings-not-saved");
    assert.deepEqual(JSON.parse(await readFile(stateFile(home), "utf8")), state);
  });
});

/**
 * Makes `file` refuse writes and returns the refusal's text. File modes do not stop root, so as
 * root the file is marked immutable instead.
 */
async function makeReadOnly(file) {
  if (process.getuid() !== 0) {
    await chmod(file, 0o444);
    return "Permission denied (os error 13)";
  }
  execFileSync("chattr", ["+i", file]);
  return "Operation not permitted (os error 1)";
}

async function makeWritable(file) {
  if (process.getuid() === 0) execFileSync("chattr", ["-i", file]);
  else await chmod(file, 0o644);
}
