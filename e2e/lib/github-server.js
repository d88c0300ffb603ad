// A stand-in for GitHub's API and web hosts on 127.0.0.1 (the app reaches it through
// WRENFOLD_GITHUB_API = {base}/api and WRENFOLD_GITHUB_WEB = {base}):
//   GET /api/repos/{owner}/SMAPI/releases/latest                      the latest release, or 403
//   GET /{owner}/SMAPI/releases/download/{v}/SMAPI-{v}-installer.zip  a redirect to the asset, as GitHub does
//   GET /assets/SMAPI-{v}-installer.zip                               the archive, in pieces with Content-Length
import { createServer } from "node:http";

import { makeZip } from "./zip.js";

export const SMAPI_OWNER = "TallowTest";

/** What SMAPI's executable holds in the payload of `version`, so a test can tell which one is in place. */
export const smapiExecutable = (version) => `#!/bin/sh\n# SMAPI ${version} macOS executable\n`;

/** The macOS payload: files relative to the game folder, some stored with backslashes as Windows builds do. */
export function smapiPayload(version) {
  return makeZip({
    StardewModdingAPI: smapiExecutable(version),
    "StardewModdingAPI.dll": `SMAPI ${version} assembly`,
    "smapi-internal/": "",
    "smapi-internal\\config.json": '{"DeveloperMode": false}',
    "smapi-internal/i18n/de.json": '{"warning": "Achtung"}',
    "Mods/ConsoleCommands/manifest.json": `{"Name": "Console Commands", "Version": "${version}"}`,
    "Mods\\SaveBackup\\manifest.json": `{"Name": "Save Backup", "Version": "${version}"}`,
    "unix-launcher.sh": '#!/usr/bin/env bash\nexec ./StardewModdingAPI "$@"\n',
  });
}

/** The installer archive as published: one top folder with scripts and a payload per system, macOS's not first. */
export function smapiInstaller(version) {
  const top = `SMAPI ${version} installer/`;
  return makeZip({
    [top]: "",
    [`${top}README.txt`]: "Run the installer for your system.\n",
    [`${top}install on Linux.sh`]: "#!/bin/bash\n",
    [`${top}install on macOS.command`]: "#!/bin/bash\n",
    [`${top}install on Windows.bat`]: "@echo off\n",
    [`${top}internal/`]: "",
    [`${top}internal/linux/install.dat`]: makeZip({ StardewModdingAPI: "linux build" }),
    [`${top}internal/macOS/install.dat`]: smapiPayload(version),
    // Filler makes the download arrive in many pieces.
    [`${top}internal/windows/install.dat`]: makeZip({ "StardewModdingAPI.exe": Buffer.alloc(512 * 1024, 7) }),
  });
}

const PIECE = 32 * 1024;

/**
 * `latest`: the release's version ("v" is added to the tag as SMAPI does); `refuse`: answer the API
 * with 403; `assetMissing`: the release's archive answers 404. `holdAsset()` makes the next archive download stop halfway until released.
 */
export async function startGitHubServer({ latest = "4.1.10", refuse = false, assetMissing = false } = {}) {
  const requests = [];
  let hold = null;
  const installer = smapiInstaller(latest);
  const server = createServer(async (req, res) => {
    requests.push({ url: req.url, accept: req.headers.accept ?? null });
    const url = req.url ?? "";
    if (url === `/api/repos/${SMAPI_OWNER}/SMAPI/releases/latest`) {
      if (refuse) {
        res.writeHead(403, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ message: "API rate limit exceeded for 127.0.0.1." }));
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ tag_name: `v${latest}`, name: `SMAPI ${latest}`, draft: false, prerelease: false }));
      return;
    }
    if (url === `/${SMAPI_OWNER}/SMAPI/releases/download/${latest}/SMAPI-${latest}-installer.zip`) {
      res.writeHead(302, { Location: `/assets/SMAPI-${latest}-installer.zip` });
      res.end();
      return;
    }
    if (url === `/assets/SMAPI-${latest}-installer.zip` && !assetMissing) {
      res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": String(installer.length) });
      const halfway = Math.floor(installer.length / PIECE / 2) * PIECE;
      for (let offset = 0; offset < installer.length; offset += PIECE) {
        if (offset === halfway && hold) {
          const current = hold;
          hold = null;
          current.reached();
          await current.released;
        }
        res.write(installer.subarray(offset, offset + PIECE));
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      res.end();
      return;
    }
    res.writeHead(404, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ message: "Not Found" }));
  });
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).on("error", reject));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    /** The app's settings that point it here. */
    holdAsset() {
      let reached;
      let release;
      hold = { reached: () => reached(), released: new Promise((resolve) => (release = resolve)) };
      return { reached: new Promise((resolve) => (reached = resolve)), release: () => release() };
    },
    env: { WRENFOLD_GITHUB_API: `${base}/api`, WRENFOLD_GITHUB_WEB: base, WRENFOLD_SMAPI_OWNER: SMAPI_OWNER },
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
