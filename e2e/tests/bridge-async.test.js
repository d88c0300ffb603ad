// The bridge in the real app: an asynchronous command (the SMAPI download) runs off the GUI
// thread, its progress reaches the page live and before its reply, and neither it, an open
// native dialog nor an open file chooser holds up other calls.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { openTab } from "../lib/ui.js";

const BODY_SIZE = 256 * 1024;

/** Serves /installer.zip in two halves; the second half waits until release() is called. */
async function startStallingServer() {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let firstHalfSent;
  const firstHalf = new Promise((resolve) => (firstHalfSent = resolve));
  const server = createServer(async (req, res) => {
    res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": String(BODY_SIZE) });
    res.write(Buffer.alloc(BODY_SIZE / 2, 1));
    firstHalfSent();
    await released;
    res.end(Buffer.alloc(BODY_SIZE / 2, 2));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/installer.zip`,
    firstHalf,
    release: () => release(),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe("the bridge in the app", () => {
  let app;
  let page;
  let server;

  before(async () => {
    server = await startStallingServer();
    app = await startApp(); // no dialog script: dialogs are real
    page = app.page;
  });

  after(async () => {
    server?.release();
    await app?.stop();
    await server?.close();
  });

  const profiles = () => page.evaluate(() => window.__wrenfoldBridge.invoke("load_profiles").then((s) => s.profiles));

  test("an asynchronous command's events arrive live and before its reply, and other calls go on meanwhile", async () => {
    await page.evaluate(async (url) => {
      const bridge = window.__wrenfoldBridge;
      const seen = { order: [], events: [], failure: null };
      window.__download = seen;
      await bridge.listen("download-progress", (payload) => {
        seen.order.push("event");
        seen.events.push(payload);
      });
      bridge.invoke("download_and_install_smapi", { url }).then(
        () => seen.order.push("reply ok"),
        (text) => {
          seen.order.push("reply failed");
          seen.failure = text;
        },
      );
    }, server.url);

    await server.firstHalf;
    await page.waitForFunction(() => window.__download.events.length > 0, { timeout: 10_000 });
    // The download waits on the network; the GUI thread still answers.
    assert.deepEqual(await profiles(), []);
    assert.ok(!(await page.evaluate(() => window.__download.order.some((o) => o.startsWith("reply")))));

    server.release();
    await page.waitForFunction(() => window.__download.order.some((o) => o.startsWith("reply")), { timeout: 10_000 });
    const seen = await page.evaluate(() => window.__download);
    assert.equal(seen.order.at(-1), "reply failed");
    assert.ok(seen.order.slice(0, -1).every((o) => o === "event"), JSON.stringify(seen.order));
    // The temporary HOME has no game, which the command finds out after downloading.
    assert.equal(
      seen.failure,
      "Could not determine the Stardew Valley installation path. Please ensure Stardew Valley is installed.",
    );
    const pcts = seen.events.map((e) => e.pct);
    assert.ok(seen.events.every((e) => e.hash === "smapi"));
    assert.deepEqual(pcts, [...pcts].sort((a, b) => a - b));
    assert.equal(pcts.at(-1), 100);
    assert.ok(pcts[0] < 100, "no progress arrived before the end of the download");
  });

  test("an open native dialog does not hold up other calls", async () => {
    await page.evaluate(() => {
      window.__confirm = "pending";
      window.__wrenfoldBridge.dialogs.confirm("Delete the profile?").then((answer) => (window.__confirm = answer));
    });
    assert.deepEqual(await profiles(), []);
    assert.equal(await page.evaluate(() => window.__confirm), "pending");
  });

  test("an open file chooser does not hold up other calls", async () => {
    await openTab(page, "Upload Mod");
    const input = await page.waitForSelector("#upload-file");
    await input.click(); // the native file dialog opens and stays open
    assert.deepEqual(await profiles(), []);
    assert.equal(await page.$eval("#upload-file", (i) => i.files.length), 0);
    assert.equal(await page.$eval(".upload-card .sdv-btn", (b) => b.disabled), true);
  });
});
