// When the shell cannot start, the app says so on standard error and ends with status 101.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { test } from "node:test";

import { makeTempDir, runAppToEnd } from "../lib/app.js";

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
