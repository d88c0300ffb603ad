// A mod download through the real app: the backend streams it on a worker thread, its
// "download-progress" events reach the page in order and before the reply, and only bytes that
// match the mod's hash are kept.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { readdir, readFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { profileModsDir, readState } from "../lib/home.js";

const BODY = randomBytes(1024 * 1024 + 123);
const BODY_HASH = createHash("sha256").update(BODY).digest("hex");

/** Serves the body at /api/mods/<anything> with Content-Length, in pieces so it arrives in many chunks. */
async function startCatalogue() {
  const server = createServer(async (req, res) => {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(BODY.length) });
    for (let offset = 0; offset < BODY.length; offset += 128 * 1024) {
      res.write(BODY.subarray(offset, offset + 128 * 1024));
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** Runs download_mod_to_profile from the page and records events and the reply in arrival order. */
function downloadFromPage(page, args) {
  return page.evaluate(async (args) => {
    const bridge = window.__wrenfoldBridge;
    const order = [];
    const events = [];
    const unlisten = await bridge.listen("download-progress", (payload) => {
      order.push("event");
      events.push(payload);
    });
    let reply;
    try {
      reply = { ok: true, value: await bridge.invoke("download_mod_to_profile", args) };
    } catch (text) {
      reply = { ok: false, value: text };
    }
    order.push("reply");
    unlisten();
    return { order, events, reply };
  }, args);
}

describe("mod download through the app", () => {
  let app;
  let catalogue;
  let profileId;

  before(async () => {
    catalogue = await startCatalogue();
    app = await startApp();
    const state = await app.page.evaluate(() => window.__wrenfoldBridge.invoke("create_profile", { name: "Farm" }));
    profileId = state.profiles[0].id;
  });

  after(async () => {
    await app?.stop();
    await catalogue?.close();
  });

  test("progress events arrive in order before the reply, and the verified mod is recorded", async () => {
    const modRef = { name: "Big Mod", version: "1.0.0", hash: BODY_HASH, file_name: "BigMod.dll" };
    const { order, events, reply } = await downloadFromPage(app.page, {
      profileId,
      url: `${catalogue.base}/api/mods/${BODY_HASH}`,
      fileName: "BigMod.dll",
      modRef,
    });

    assert.equal(reply.ok, true, String(reply.value));
    assert.equal(order.at(-1), "reply");
    assert.ok(order.slice(0, -1).every((o) => o === "event"));
    assert.ok(events.length > 1, `only ${events.length} progress event(s)`);
    assert.ok(events.every((e) => e.hash === BODY_HASH));
    const pcts = events.map((e) => e.pct);
    assert.deepEqual(pcts, [...pcts].sort((a, b) => a - b));
    assert.equal(pcts.at(-1), 100);

    assert.deepEqual(reply.value.profiles[0].mods, [modRef]);
    assert.deepEqual((await readState(app.home)).profiles[0].mods, [modRef]);
    const stored = await readFile(path.join(profileModsDir(app.home, profileId), "BigMod.dll"));
    assert.ok(stored.equals(BODY));
  });

  test("bytes that do not match the hash are refused and leave nothing behind", async () => {
    const wrongHash = "0".repeat(64);
    const { reply } = await downloadFromPage(app.page, {
      profileId,
      url: `${catalogue.base}/api/mods/${wrongHash}`,
      fileName: "Other.dll",
      modRef: { name: "Other", version: "2", hash: wrongHash, file_name: "Other.dll" },
    });

    assert.equal(reply.ok, false);
    assert.equal(reply.value, `Downloaded file does not match the mod's hash: expected ${wrongHash}, got ${BODY_HASH}`);
    const mods = profileModsDir(app.home, profileId);
    assert.ok(!existsSync(path.join(mods, "Other.dll")));
    assert.deepEqual((await readdir(mods)).sort(), ["BigMod.dll"]);
    assert.equal((await readState(app.home)).profiles[0].mods.length, 1);
  });
});
