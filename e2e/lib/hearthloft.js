// Starts a real Hearthloft catalogue server for a test: a free loopback port chosen by the server
// itself (--listen 127.0.0.1:0, read back from its ready line) and a temporary data folder.
//
//   const hearthloft = await startHearthloft();
//   ... hearthloft.url is "http://127.0.0.1:<port>" ...
//   await hearthloft.stop();
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { rm } from "node:fs/promises";
import path from "node:path";

import { makeTempDir, repoRoot } from "./app.js";

export const hearthloftBinary = process.env.HEARTHLOFT_BIN ?? path.join(repoRoot, "build", "hearthloft", "hearthloft");

const READY = /^Hearthloft listening on (http:\/\/\S+) \(data: (.*)\)$/m;

/**
 * Starts the server and resolves once it prints its ready line. `dataDir` (made and removed here
 * when not given), `listen` (a fixed address, e.g. to bring up one a test found down) and `args`
 * (added after --listen and --data) are optional. stop() sends SIGTERM,
 * waits for the end and rejects unless it ended with status 0.
 */
export async function startHearthloft({ dataDir, args = [], listen = "127.0.0.1:0", timeoutMs = 20_000 } = {}) {
  if (!existsSync(hearthloftBinary))
    throw new Error(`${hearthloftBinary} is missing: build it with cmake --build build --target hearthloft`);
  const ownDataDir = !dataDir;
  dataDir ??= await makeTempDir("hearthloft-e2e-");
  const child = spawn(hearthloftBinary, ["--listen", listen, "--data", dataDir, ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  const ended = new Promise((resolve) => child.on("exit", (status, signal) => resolve({ status, signal })));

  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Hearthloft was not ready within ${timeoutMs} ms:\n${log}`)), timeoutMs);
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const ready = READY.exec(stdout);
      if (ready) {
        clearTimeout(timer);
        resolve(ready[1]);
      }
    });
    ended.then(({ status, signal }) => {
      clearTimeout(timer);
      reject(new Error(`Hearthloft ended before it was ready (${status ?? signal}):\n${log}`));
    });
  }).catch(async (error) => {
    child.kill("SIGKILL");
    if (ownDataDir) await rm(dataDir, { recursive: true, force: true });
    throw error;
  });

  return {
    url,
    dataDir,
    /** Everything the server logged on stderr so far (one line per request). */
    log: () => log,
    /**
     * Waits until the log has a line matching `pattern` and returns the log. The server writes a
     * request's line once its answer has gone out, so the client can see the answer first.
     */
    async waitForLog(pattern, timeoutMs = 10_000) {
      for (let waited = 0; !pattern.test(log); waited += 20) {
        if (waited >= timeoutMs) throw new Error(`no log line matches ${pattern}:\n${log}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return log;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const { status, signal } = await ended;
      if (ownDataDir) await rm(dataDir, { recursive: true, force: true });
      if (status !== 0) throw new Error(`Hearthloft ended with ${status ?? signal}:\n${log}`);
    },
  };
}
