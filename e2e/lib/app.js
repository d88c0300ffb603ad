// Starts the real app offscreen with its own HOME and a DevTools port, connects puppeteer-core to
// its web view, and stops it again with its whole process group (the web engine's helpers too).
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..", "..");
export const appBinary = process.env.WRENFOLD_APP ?? path.join(repoRoot, "build", "wrenfold");
/** The release preset's build, as `scripts/run.sh` makes it. */
export const releaseAppBinary = process.env.WRENFOLD_RELEASE_APP ?? path.join(repoRoot, "build-release", "wrenfold");
export const artifactsDir = path.join(repoRoot, "e2e", "artifacts");
export const APP_URL = "wrenfold://app/index.html";

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export async function freePort() {
  const server = createServer();
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).on("error", reject));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export async function makeTempDir(prefix) {
  return mkdtemp(path.join(tmpdir(), prefix));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** True while any process of the group is alive. */
function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

function requireBinary(binary = appBinary) {
  if (!existsSync(binary))
    throw new Error(`${binary} is missing: build it with cmake --preset dev && cmake --build build --target wrenfold`);
}

/** Runs the app to its end without a page (for start-up failures). */
export function runAppToEnd(env, timeoutMs = 30_000) {
  requireBinary();
  return new Promise((resolve, reject) => {
    const child = spawn(appBinary, [], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.stdout.resume();
    const timer = setTimeout(() => {
      if (groupAlive(child.pid)) process.kill(-child.pid, "SIGKILL");
      reject(new Error(`the app did not end within ${timeoutMs} ms`));
    }, timeoutMs);
    child.on("error", reject);
    child.on("close", (status) => {
      clearTimeout(timer);
      resolve({ status, stderr });
    });
  });
}

/**
 * Starts the app and waits until the page runs its code. `env` is added to a minimal environment:
 * the app sees no variable of the test runner's besides PATH. A HOME made here is removed on
 * stop(); a given one only with `removeHome`. `dialogAnswers`, when given, become the dialog
 * script (WRENFOLD_DIALOG_SCRIPT) in a folder of its own. `binary` runs another build.
 */
export async function startApp({ home, env = {}, timeoutMs = 60_000, removeHome, dialogAnswers, binary = appBinary } = {}) {
  requireBinary(binary);
  const ownHome = removeHome ?? !home;
  home ??= await makeTempDir("wrenfold-e2e-home-");
  let scriptDir = null;
  if (dialogAnswers) {
    scriptDir = await makeTempDir("wrenfold-e2e-script-");
    const script = path.join(scriptDir, "dialogs.json");
    await writeFile(script, JSON.stringify(dialogAnswers));
    env = { WRENFOLD_DIALOG_SCRIPT: script, ...env };
  }
  const port = await freePort();
  const startedAt = Date.now();
  const child = spawn(binary, [], {
    cwd: home,
    detached: true, // its own process group, so stopping it reaches every helper process
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      PATH: process.env.PATH,
      HOME: home,
      LANG: "C.UTF-8",
      QT_QPA_PLATFORM: "offscreen",
      QTWEBENGINE_DISABLE_SANDBOX: "1",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...env,
    },
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  let exited = null;
  child.on("exit", (status, signal) => (exited = { status, signal }));

  const app = {
    home,
    port,
    pid: child.pid, // also the id of its process group
    startedAt, // wall-clock ms just before the process was spawned
    browser: null,
    page: null,
    output: () => output,
    async stop() {
      if (app.browser) await app.browser.disconnect().catch(() => {});
      if (groupAlive(child.pid)) process.kill(-child.pid, "SIGTERM");
      for (let waited = 0; groupAlive(child.pid) && waited < 5_000; waited += 50) await sleep(50);
      if (groupAlive(child.pid)) process.kill(-child.pid, "SIGKILL");
      for (let waited = 0; groupAlive(child.pid) && waited < 5_000; waited += 50) await sleep(50);
      if (ownHome) await rm(home, { recursive: true, force: true });
      if (scriptDir) await rm(scriptDir, { recursive: true, force: true });
      if (groupAlive(child.pid)) throw new Error(`processes of the app's group ${child.pid} are still running`);
    },
  };

  try {
    const deadline = Date.now() + timeoutMs;
    const browserURL = `http://127.0.0.1:${port}`;
    while (!app.browser) {
      if (exited) throw new Error(`the app ended early (${JSON.stringify(exited)}):\n${output}`);
      if (Date.now() > deadline) throw new Error(`no DevTools endpoint after ${timeoutMs} ms:\n${output}`);
      try {
        app.browser = await puppeteer.connect({ browserURL, defaultViewport: null });
      } catch {
        await sleep(100);
      }
    }
    while (!app.page) {
      if (Date.now() > deadline) throw new Error(`the app's page did not appear:\n${output}`);
      const pages = await app.browser.pages();
      app.page = pages.find((p) => p.url().startsWith("wrenfold://")) ?? null;
      if (!app.page) await sleep(100);
    }
    await waitForPage(app.page, deadline - Date.now());
    return app;
  } catch (error) {
    await app.stop().catch(() => {});
    throw error;
  }
}

/** Waits until the page's own code has run: the bridge handle is there and loading has ended. */
export async function waitForPage(page, timeoutMs = 30_000) {
  await page.waitForFunction(() => document.readyState === "complete" && !!window.__wrenfoldBridge, {
    timeout: timeoutMs,
    polling: 50,
  });
}

/** Every file and folder under `dir`, relative, sorted. */
export async function listTree(dir) {
  return (await readdir(dir, { recursive: true })).sort();
}

/** Ids of the web engine's renderer processes, as the engine reports them. */
export async function rendererPids(app) {
  const cdp = await app.browser.target().createCDPSession();
  try {
    const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
    return processInfo.filter((p) => p.type === "renderer").map((p) => p.id);
  } finally {
    await cdp.detach();
  }
}
