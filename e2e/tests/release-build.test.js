// The shipped program has no test facilities: a release-preset build ignores WRENFOLD_DIALOG_SCRIPT,
// while the dev build (made for tests) answers its dialogs from it. Run against
// build-release/wrenfold, which scripts/test.sh builds (or $WRENFOLD_RELEASE_APP).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { appBinary, releaseAppBinary, startApp } from "../lib/app.js";
import { waitForFrame } from "../lib/ui.js";

const missingScript = path.join("/nonexistent", "wrenfold-dialogs.json");

test(
  "a release build ignores the dialog script variable; the dev build uses it",
  { skip: existsSync(releaseAppBinary) ? false : `${releaseAppBinary} is not built (cmake --preset release && cmake --build build-release --target wrenfold)` },
  async () => {
    // [build, binary, the variable's name is in the program, how a confirm dialog ends]
    const cases = [
      ["dev", appBinary, true, `rejected: Could not read the dialog script ${missingScript}`],
      ["release", releaseAppBinary, false, "pending"],
    ];
    for (const [build, binary, named, confirm] of cases) {
      const program = await readFile(binary);
      assert.equal(program.includes("WRENFOLD_DIALOG_SCRIPT"), named, `${build}: the variable's name in ${binary}`);

      const app = await startApp({ binary, env: { WRENFOLD_DIALOG_SCRIPT: missingScript } });
      try {
        await waitForFrame(app.page);
        // A scripted answer comes back before the reply to the next call; a real dialog waits
        // for a player who never comes.
        const outcome = await app.page.evaluate(async () => {
          const bridge = window.__wrenfoldBridge;
          let settled = "pending";
          bridge.dialogs.confirm("Delete this profile?").then(
            (answer) => (settled = `answered: ${answer}`),
            (failure) => (settled = `rejected: ${failure}`),
          );
          await bridge.invoke("load_profiles");
          return settled;
        });
        assert.match(outcome, new RegExp(`^${confirm.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")}`), build);
      } finally {
        await app.stop();
      }
    }
  },
);
