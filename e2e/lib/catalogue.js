// The catalogue server the journeys run against, behind one small interface, with the helpers
// that reach it directly (seeding uploads, losing a stored file).
import { startCatalogueServer } from "./catalogue-server.js";

/**
 * Starts a catalogue on 127.0.0.1 (`port`: a fixed one, e.g. to bring a "down" address up).
 * Returns { base, upload(fileName, bytes, name, version) → {status, entry}, forgetFile(hash),
 * lostFileStatus, listing(), setListing(entries), downloadsAtOnce(), close() }.
 */
export async function startCatalogue({ port = 0, pieceDelayMs = 0 } = {}) {
  const server = await startCatalogueServer({ port, pieceDelayMs });
  return {
    base: server.base,
    async upload(fileName, bytes, name, version) {
      const form = new FormData();
      form.append("file", new File([bytes], fileName), fileName);
      form.append("name", name);
      form.append("version", version);
      const response = await fetch(`${server.base}/api/mods`, { method: "POST", body: form });
      return { status: response.status, entry: await response.json() };
    },
    /** The server keeps listing the mod but no longer has its file. */
    async forgetFile(hash) {
      server.files.delete(hash);
    },
    /** The status line the server then answers the mod's download address with. */
    lostFileStatus: "404 Not Found",
    async listing() {
      return (await fetch(`${server.base}/api/mods`)).json();
    },
    /** Replaces what the server lists (entries without files are listed only). */
    setListing(entries) {
      server.entries = entries;
    },
    downloadsAtOnce: () => server.downloads.most,
    close: () => server.close(),
  };
}
