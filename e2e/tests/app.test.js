// The real app, offscreen: the page from the app's scheme, the bridge, the shell's facilities.
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { APP_URL, artifactsDir, listTree, makeTempDir, startApp, waitForPage } from "../lib/app.js";
import { startLoopbackServer } from "../lib/loopback-server.js";

describe("the app", () => {
  let app;
  let page;
  let github; // stands in for GitHub's API; the app is told its address
  let scriptDir;

  before(async () => {
    github = await startLoopbackServer();
    scriptDir = await makeTempDir("wrenfold-e2e-script-");
    const dialogScript = path.join(scriptDir, "dialogs.json");
    await writeFile(dialogScript, JSON.stringify(["/tmp/picked profile.json", null, true]));
    app = await startApp({
      env: { WRENFOLD_GITHUB_API: `${github.base}/api`, WRENFOLD_DIALOG_SCRIPT: dialogScript },
    });
    page = app.page;
  });

  after(async () => {
    await app?.stop();
    await github?.close();
    if (scriptDir) await rm(scriptDir, { recursive: true, force: true });
  });

  const invoke = (name, args) =>
    page.evaluate(
      (n, a) => window.__wrenfoldBridge.invoke(n, a).then((value) => ({ value }), (error) => ({ error })),
      name,
      args,
    );

  test("shows the page from its own scheme, with its script, style sheet and fonts", async () => {
    assert.equal(page.url(), APP_URL);
    const facts = await page.evaluate(async () => {
      const faces = await document.fonts.load('16px "Press Start 2P"');
      return {
        title: document.title,
        rendered: document.getElementById("root").childElementCount > 0,
        styleSheets: document.styleSheets.length,
        fontLoaded: faces.length > 0 && faces.every((face) => face.status === "loaded"),
        size: [window.innerWidth, window.innerHeight],
      };
    });
    assert.deepEqual(facts, { title: "Wrenfold", rendered: true, styleSheets: 1, fontLoaded: true, size: [1100, 700] });

    await mkdir(artifactsDir, { recursive: true });
    await page.screenshot({ path: path.join(artifactsDir, "window.png") });
  });

  test("load_profiles gives the default state and writes nothing under HOME", async () => {
    assert.deepEqual(await invoke("load_profiles"), {
      value: { active_profile_id: null, profiles: [], backend_url: "http://localhost:5000" },
    });
    assert.deepEqual(await listTree(app.home), []);
  });

  test("commands fail with their text", async () => {
    assert.deepEqual(await invoke("no_such_command"), { error: "Command no_such_command not found" });
    assert.deepEqual(await invoke("Load_profiles"), { error: "Command Load_profiles not found" });
    assert.deepEqual(await invoke("get_profile_mods_dir", { profileid: "p1" }), {
      error:
        "invalid args `profileId` for command `get_profile_mods_dir`: command get_profile_mods_dir missing required key profileId",
    });
  });

  test("the shell's HTTP GET reaches the allow-list and refuses everything else", async () => {
    const get = (url) =>
      page.evaluate(
        (u) => window.__wrenfoldBridge.httpGet(u).then((value) => ({ value }), (error) => ({ error })),
        url,
      );

    const allowed = await get(`${github.base}/api/repos/Pathoschild/SMAPI/releases/latest`);
    assert.equal(allowed.value?.status, 200, JSON.stringify(allowed));
    assert.equal(allowed.value.headers["x-loopback"], "yes");
    assert.deepEqual(JSON.parse(allowed.value.body), { path: "/api/repos/Pathoschild/SMAPI/releases/latest" });

    const before = github.requests.length;
    for (const url of [`${github.base}/elsewhere`, "https://api.github.com/repos/x", "file:///etc/passwd"]) {
      const refused = await get(url);
      assert.match(refused.error ?? "", /^HTTP request refused: .* is not on the allow-list \(/, url);
    }
    assert.equal(github.requests.length, before, "a refused address was fetched");
  });

  test("the dialog script answers the dialogs in order", async () => {
    const answers = await page.evaluate(async () => {
      const { dialogs } = window.__wrenfoldBridge;
      const opened = await dialogs.open({ filters: [{ name: "Profile", extensions: ["json"] }] });
      const saved = await dialogs.save({ defaultPath: "profile.json" });
      const confirmed = await dialogs.confirm("Delete the profile?");
      const exhausted = await dialogs.message("Done").then(() => "answered", (e) => e);
      return { opened, saved, confirmed, exhausted };
    });
    assert.deepEqual(answers, {
      opened: "/tmp/picked profile.json",
      saved: null,
      confirmed: true,
      exhausted: `The dialog script ${path.join(scriptDir, "dialogs.json")} has no answer left for a message dialog`,
    });
  });

  test("links leave the app only through the system's handler, and only when clicked", async () => {
    const web = `${github.base}/link-target`;
    const before = github.requests.length;

    // Nobody clicked: a script's own click on a link, and window.open() out of the blue. These run
    // through DevTools without a user gesture, once the page has no activation left from earlier
    // clicks. ("noopener": a popup sharing the page's process would stop at DevTools' start-up
    // pause, which is the harness's doing, not the app's.)
    const scripted = [`${web}?scripted-click`, `${web}?window-open`];
    const cdp = await page.target().createCDPSession();
    const evaluate = async (expression) =>
      (await cdp.send("Runtime.evaluate", { expression, userGesture: false, returnByValue: true })).result.value;
    for (let waited = 0; await evaluate("navigator.userActivation.isActive"); waited += 100) {
      assert.ok(waited < 15_000, "the page kept its user activation");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await evaluate(`(() => {
      const a = Object.assign(document.createElement("a"), { href: ${JSON.stringify(scripted[0])}, target: "_blank" });
      document.body.append(a);
      a.click();
      a.remove();
      window.open(${JSON.stringify(scripted[1])}, "_blank", "noopener");
    })()`);
    await cdp.detach();

    // [address, link attributes, modifier held while clicking, handed to the system's handler]
    const clicked = [
      [`${web}?plain`, {}, null, false], // would navigate the web view away: refused
      ["mailto:plain@example.org", {}, null, false],
      [`${web}?blank`, { target: "_blank" }, null, true],
      [`${web}?ctrl`, {}, "Control", true],
      [`${web}?shift`, {}, "Shift", true],
      ["mailto:player@example.org", { target: "_blank" }, null, true],
      ["tel:+15550100", {}, "Shift", true],
      ["file:///etc/hostname", { target: "_blank" }, null, false],
    ];
    for (const [href, attributes, modifier] of clicked) {
      const link = await page.evaluateHandle(
        (address, attrs) => {
          const a = Object.assign(document.createElement("a"), { href: address, textContent: "a link", ...attrs });
          a.style.cssText = "position:fixed;left:8px;top:8px;z-index:9;padding:8px;background:#fff";
          return document.body.appendChild(a);
        },
        href,
        attributes,
      );
      if (modifier) await page.keyboard.down(modifier);
      await link.click();
      if (modifier) await page.keyboard.up(modifier);
      await link.evaluate((a) => a.remove());
    }
    await new Promise((resolve) => setTimeout(resolve, 800));

    assert.equal(page.url(), APP_URL);
    assert.equal((await app.browser.pages()).length, 1, "a window was opened inside the app");
    assert.equal(github.requests.length, before, "the web view itself fetched a link");
    const lines = app.output().split("\n");
    // Offscreen, Qt has no system handler and says so for every address handed to it.
    const handedOver = lines.flatMap((line) => /openUrl\(\) for '(.*)'/.exec(line)?.[1] ?? []);
    assert.deepEqual(handedOver, clicked.filter((c) => c[3]).map((c) => c[0]));
    const refused = lines.flatMap(
      (line) => /^Refused to open (\S+): the page asked for a new window without a click$/.exec(line)?.[1] ?? [],
    );
    assert.deepEqual(refused, scripted);
  });

  test("an unknown path in the app's scheme is answered with index.html", async () => {
    const response = await page.goto("wrenfold://app/no-such-view", { waitUntil: "load" });
    assert.equal(response.headers()["content-type"], "text/html");
    await waitForPage(page);
    assert.deepEqual(await invoke("load_profiles").then((r) => r.value?.profiles), []);
    await page.goto(APP_URL, { waitUntil: "load" });
    await waitForPage(page);
  });
});
