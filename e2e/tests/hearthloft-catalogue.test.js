// The real app against a real Hearthloft: the page (origin wrenfold://app) lists, uploads to and
// preflights the catalogue through its own cross-origin requests, with the catalogue address that
// it keeps in the state.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { startHearthloft } from "../lib/hearthloft.js";

const FRIEND_HOST = "hearthloft.lan";
const sha256 = (text) => createHash("sha256").update(text).digest("hex");

describe("Hearthloft from the app's page", () => {
  let hearthloft;
  let app;

  before(async () => {
    hearthloft = await startHearthloft();
    // Two mods stored before the app starts, uploaded as any other client would.
    for (const [fileName, bytes, name, version] of [
      ["zeta.zip", "zeta bytes", "Zeta Tools", "2.0"],
      ["Alpha_Farm.zip", "alpha bytes", "alpha Farm", "1.4.2"],
    ]) {
      const form = new FormData();
      form.append("file", new Blob([bytes]), fileName);
      form.append("name", name);
      form.append("version", version);
      const res = await fetch(`${hearthloft.url}/api/mods`, { method: "POST", body: form });
      assert.equal(res.status, 201, await res.text());
    }
    // A friend's server is reached by a name, not by a loopback address: the web engine maps this
    // one to 127.0.0.1, so the page meets the rules of a plain-HTTP host on the network. (The
    // engine splits these flags at blanks unless quoted.)
    app = await startApp({ env: { QTWEBENGINE_CHROMIUM_FLAGS: `--host-resolver-rules="MAP ${FRIEND_HOST} 127.0.0.1"` } });
  });

  after(async () => {
    await app?.stop();
    await hearthloft?.stop();
  });

  test("lists what the server holds, in its order, through the page's own fetch", async () => {
    // A cross-origin answer without Access-Control-Allow-Origin would reject this fetch.
    const { origin, status, type, body } = await app.page.evaluate(async (base) => {
      const res = await fetch(`${base}/api/mods`);
      return { origin: location.origin, status: res.status, type: res.type, body: await res.json() };
    }, hearthloft.url);
    assert.equal(origin, "wrenfold://app");
    assert.equal(status, 200);
    assert.equal(type, "cors");
    assert.deepEqual(
      body.map(({ name, version, hash, fileName, size }) => ({ name, version, hash, fileName, size })),
      [
        { name: "alpha Farm", version: "1.4.2", hash: sha256("alpha bytes"), fileName: "Alpha_Farm.zip", size: 11 },
        { name: "Zeta Tools", version: "2.0", hash: sha256("zeta bytes"), fileName: "zeta.zip", size: 10 },
      ],
    );
    await hearthloft.waitForLog(/ GET \/api\/mods 200 /);
  });

  test("reaches a server by a network name over plain HTTP, as friends sharing one catalogue do", async () => {
    const friendUrl = hearthloft.url.replace("127.0.0.1", FRIEND_HOST);
    const names = await app.page.evaluate(async (base) => {
      const res = await fetch(`${base}/api/mods`);
      return (await res.json()).map((entry) => entry.name);
    }, friendUrl);
    assert.deepEqual(names.slice(0, 2), ["alpha Farm", "Zeta Tools"]);
  });

  test("uploads from the page as the Upload view does: 201, then 200 for the same bytes, and the refusal's text", async () => {
    const outcomes = await app.page.evaluate(async (base) => {
      const send = async (fileName, bytes, name, version) => {
        const form = new FormData();
        form.append("file", new File([bytes], fileName));
        form.append("name", name);
        form.append("version", version);
        const res = await fetch(`${base}/api/mods`, { method: "POST", body: form });
        return { status: res.status, body: await res.json() };
      };
      return [
        await send("Page_Mod.zip", "page bytes", "Page Mod", "0.1"),
        await send("Copy.zip", "page bytes", "Copy", "9"),
        await send("Blank.zip", "x", "   ", "1"),
      ];
    }, hearthloft.url);
    assert.equal(outcomes[0].status, 201);
    assert.deepEqual(
      { ...outcomes[0].body, uploadedAt: undefined },
      { name: "Page Mod", version: "0.1", hash: sha256("page bytes"), fileName: "Page_Mod.zip", size: 10, uploadedAt: undefined },
    );
    assert.equal(outcomes[1].status, 200);
    assert.deepEqual(outcomes[1].body, outcomes[0].body);
    assert.deepEqual(outcomes[2], { status: 400, body: { error: "Mod name is required." } });
    const stored = path.join(hearthloft.dataDir, "mods", sha256("page bytes").slice(0, 2), sha256("page bytes"));
    assert.equal(await readFile(stored, "utf8"), "page bytes");
  });

  test("a DELETE from the page passes its preflight and meets the disabled-delete refusal", async () => {
    const answer = await app.page.evaluate(async (url) => {
      const res = await fetch(url, { method: "DELETE", headers: { Authorization: "Bearer guess" } });
      return { status: res.status, body: await res.json() };
    }, `${hearthloft.url}/api/mods/${sha256("zeta bytes")}`);
    assert.deepEqual(answer, { status: 403, body: { error: "Deleting mods is disabled on this server." } });
    await hearthloft.waitForLog(/ OPTIONS \/api\/mods\/[0-9a-f]{64} 204 /);
  });
});
