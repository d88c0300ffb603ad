// A stand-in catalogue server on 127.0.0.1: GET /api/mods/{hash} answers the stored bytes whose
// SHA-256 is that hash (with Content-Length, written in pieces), 404 Not Found for any other hash.
// A test can hold the next download until it lets it go on, to act while the app waits.
import { createHash } from "node:crypto";
import { createServer } from "node:http";

export const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

const PIECE = 16 * 1024;

export async function startCatalogueServer() {
  const mods = new Map();
  const requests = [];
  const holds = [];

  const server = createServer(async (req, res) => {
    requests.push(`${req.method} ${req.url}`);
    const hold = holds.shift();
    if (hold) {
      hold.arrived();
      await hold.released;
    }
    const match = /^\/api\/mods\/([^/?]+)$/.exec(req.url ?? "");
    const body = req.method === "GET" && match ? mods.get(match[1]) : undefined;
    if (!body) {
      res.writeHead(404, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ error: "Mod not found" }));
      return;
    }
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(body.length) });
    for (let offset = 0; offset < body.length; offset += PIECE) res.write(body.subarray(offset, offset + PIECE));
    res.end();
  });
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).on("error", reject));

  return {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    /** Stores `bytes` and returns their hash, the name the catalogue serves them by. */
    add(bytes) {
      const hash = sha256(bytes);
      mods.set(hash, bytes);
      return hash;
    },
    remove(hash) {
      mods.delete(hash);
    },
    /** Holds the next request; `arrived` resolves when it comes in, `release()` lets it be answered. */
    holdNext() {
      let arrived;
      let release;
      const hold = {
        arrived: () => arrived(),
        released: new Promise((resolve) => (release = resolve)),
      };
      holds.push(hold);
      return { arrived: new Promise((resolve) => (arrived = resolve)), release: () => release() };
    },
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
