// The catalogue server the journeys run against, a real Hearthloft, behind one small interface
// with the helpers that reach it directly (seeding uploads, losing a stored file).
import { rm } from "node:fs/promises";
import path from "node:path";

import { startHearthloft } from "./hearthloft.js";
import { startSlowLink } from "./slow-link.js";

/**
 * Starts Hearthloft on 127.0.0.1 (`port`: a fixed one, e.g. to bring a "down" address up). With
 * `slowLink`, the app reaches it through a relay that hands answers on in paced pieces, so that
 * downloads last long enough for their progress to be seen. Returns { base, upload(fileName,
 * bytes, name, version) → {status, entry}, forgetFile(hash), lostFileStatus, listing(), close() }.
 */
export async function startCatalogue({ port = 0, slowLink = null } = {}) {
  const server = await startHearthloft({ listen: `127.0.0.1:${port}` });
  const link = slowLink ? await startSlowLink(Number(new URL(server.url).port), slowLink) : null;
  const base = link ? `http://127.0.0.1:${link.port}` : server.url;
  return {
    base,
    async upload(fileName, bytes, name, version) {
      const form = new FormData();
      form.append("file", new Blob([bytes]), fileName);
      form.append("name", name);
      form.append("version", version);
      const response = await fetch(`${server.url}/api/mods`, { method: "POST", body: form });
      return { status: response.status, entry: await response.json() };
    },
    /** The server keeps listing the mod but its stored file is gone (files live by their SHA-256). */
    async forgetFile(hash) {
      await rm(path.join(server.dataDir, "mods", hash.slice(0, 2), hash));
    },
    /** The status line the server then answers the mod's download address with. */
    // (it then drops the entry from its index and listing as well).
    lostFileStatus: "404 Not Found",
    async listing() {
      return (await fetch(`${server.url}/api/mods`)).json();
    },
    async close() {
      await link?.close();
      await server.stop();
    },
  };
}
