// The page's renderer process killed under the app: the window loads the page again once and the
// console says so; a second death within a minute is not reloaded (no restart loop).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { rendererPids, startApp, waitForPage } from "../lib/app.js";
import { consoleMessages, waitForConsoleMessage, waitForFrame } from "../lib/ui.js";

const RELOADED = "⚠️ The page stopped unexpectedly and was reloaded.";

describe("a renderer that dies", () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.stop();
  });

  /** Waits until `pattern` matches a line the app wrote. */
  async function waitForOutput(pattern, timeoutMs = 30_000) {
    for (let waited = 0; !app.output().split("\n").some((line) => pattern.test(line)); waited += 100) {
      if (waited > timeoutMs) throw new Error(`the app never wrote ${pattern}:\n${app.output()}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async function killRenderer() {
    const pids = await rendererPids(app);
    assert.equal(pids.length, 1, `renderer processes: ${pids}`);
    process.kill(pids[0], "SIGKILL");
    return pids[0];
  }

  test("is replaced once: the page comes back on its own and logs one line", async () => {
    const { page } = app;
    await waitForFrame(page);
    const killed = await killRenderer();

    await waitForOutput(/^The page's renderer process stopped unexpectedly .*; reloading the page\.$/);
    await waitForPage(page);
    await waitForFrame(page);
    await waitForConsoleMessage(page, "SMAPI not detected.");
    const lines = await consoleMessages(page);
    assert.deepEqual(lines.slice(0, 2), [RELOADED, "Loading profiles…"]);
    assert.equal(lines.filter((line) => line === RELOADED).length, 1);
    // The page took the mark out of its address: a reload of its own does not say it again.
    assert.equal(page.url(), "wrenfold://app/index.html");
    assert.notDeepEqual(await rendererPids(app), [killed]);
  });

  test("a second death within the minute is not reloaded, and the app stays up", async () => {
    await killRenderer();
    await waitForOutput(/^The page's renderer process stopped again within a minute .*; it is not reloaded\.$/);
    assert.equal(
      app.output().split("\n").filter((line) => /reloading the page\.$/.test(line)).length,
      1,
      "the page was reloaded a second time",
    );
    process.kill(app.pid, 0); // still running
  });
});
