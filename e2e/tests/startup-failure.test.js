// Start-up at the edges: as root the app turns the web engine's sandbox off itself and says so
// once; when the shell cannot start, the app says so on standard error and ends with status 101.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { test } from "node:test";

import { makeTempDir, runAppToEnd, startApp } from "../lib/app.js";
import { waitForFrame } from "../lib/ui.js";

const SANDBOX_WARNING =
  "Wrenfold: warning: running as root, so the web engine's sandbox is turned off (it shows only the app's own embedded page)";
const root = process.getuid() === 0;

test("without the sandbox variable the app reaches its page, and warns once when it is root", async () => {
  // [case, QTWEBENGINE_DISABLE_SANDBOX, warning lines expected]
  const cases = [
    ["no variable", undefined, root ? 1 : 0],
    ["the variable set by the user", "1", 0],
  ];
  for (const [name, variable, warnings] of cases) {
    const app = await startApp({ env: { QTWEBENGINE_DISABLE_SANDBOX: variable } });
    try {
      await waitForFrame(app.page);
      const lines = app.output().split("\n");
      assert.equal(lines.filter((line) => line === SANDBOX_WARNING).length, warnings, `${name}:\n${app.output()}`);
      assert.ok(!lines.some((line) => /could not be run/.test(line)), name);
    } finally {
      await app.stop();
    }
  }
});

test("a shell that cannot start ends the app with status 101 and a message", async () => {
  const home = await makeTempDir("wrenfold-e2e-home-");
  try {
    // An X display that nothing serves: the platform plugin cannot start.
    const display = ":987";
    const { status, stderr } = await runAppToEnd({
      PATH: process.env.PATH,
      HOME: home,
      QT_QPA_PLATFORM: "xcb",
      DISPLAY: display,
      QTWEBENGINE_DISABLE_SANDBOX: "1",
    });
    assert.equal(status, 101, stderr);
    assert.match(stderr, /^Wrenfold could not be run: .*platform plugin/m);
  } finally {
    await rm(home, { recursive: true, force: true });
  }
});
