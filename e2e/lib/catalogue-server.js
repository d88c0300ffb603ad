// A small catalogue server on 127.0.0.1 that speaks the app's catalogue protocol: GET /api/mods
// (the listing), GET /api/mods/<hash> (the file, with Content-Length), POST /api/mods (multipart
// "file", "name", "version": 201 stored, 200 already held), DELETE /api/mods/<hash>, and the
// cross-origin answers the page's own requests need. Files live in memory, named by SHA-256.
// Tests and benchmarks use it where they need a listing they shape themselves.
import { createHash } from "node:crypto";
import { createServer } from "node:http";

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Content-Type",
};

function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { ...CORS, "Content-Type": "application/json", "Content-Length": body.length });
  res.end(body);
}

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  return Buffer.concat(chunks);
}

/**
 * Starts the server on `port` (0: any free one). `entries` seeds the listing (any JSON values;
 * entries whose hash names a file in `files` can be downloaded); file bodies go out in 64 KiB
 * pieces, `pieceDelayMs` apart. Returns { base, entries, files, requests, downloads, close }:
 * `downloads.most` is the largest number of file bodies that were being sent at one time.
 */
export async function startCatalogueServer({ entries = [], files = new Map(), port = 0, pieceDelayMs = 0 } = {}) {
  const requests = [];
  const state = { entries: [...entries], files };
  const downloads = { running: 0, most: 0 };

  const server = createServer(async (req, res) => {
    requests.push(`${req.method} ${req.url}`);
    const url = new URL(req.url, "http://127.0.0.1");
    const hash = /^\/api\/mods\/([^/]+)$/.exec(url.pathname)?.[1];
    try {
      if (req.method === "OPTIONS") {
        res.writeHead(204, CORS);
        return res.end();
      }
      if (url.pathname === "/api/mods" && req.method === "GET") return sendJson(res, 200, state.entries);
      if (url.pathname === "/api/mods" && req.method === "POST") {
        const body = await readBody(req);
        const form = await new Request("http://127.0.0.1/", {
          method: "POST",
          headers: { "Content-Type": req.headers["content-type"] ?? "" },
          body,
        }).formData();
        const file = form.get("file");
        const name = form.get("name");
        const version = form.get("version");
        if (!(file instanceof File) || typeof name !== "string" || typeof version !== "string" || !name || !version)
          return sendJson(res, 400, { error: "A file, a name and a version are required." });
        const bytes = Buffer.from(await file.arrayBuffer());
        const digest = createHash("sha256").update(bytes).digest("hex");
        const held = state.entries.find((e) => e?.hash === digest);
        if (held) return sendJson(res, 200, held);
        const entry = { name, version, hash: digest, fileName: file.name, size: bytes.length };
        state.files.set(digest, bytes);
        state.entries.push(entry);
        return sendJson(res, 201, entry);
      }
      if (hash && req.method === "GET") {
        const bytes = state.files.get(hash);
        if (!bytes) return sendJson(res, 404, { error: "Mod not found" });
        res.writeHead(200, { ...CORS, "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
        downloads.running += 1;
        downloads.most = Math.max(downloads.most, downloads.running);
        try {
          // In pieces, so a download lasts long enough to be seen (and counted) while it runs.
          for (let offset = 0; offset < bytes.length; offset += 64 * 1024) {
            if (res.destroyed) break;
            // A client that goes away never drains: the closing ends the wait too.
            if (!res.write(bytes.subarray(offset, offset + 64 * 1024)))
              await new Promise((r) => res.once("drain", r).once("close", r));
            if (pieceDelayMs > 0) await new Promise((r) => setTimeout(r, pieceDelayMs));
          }
        } finally {
          downloads.running -= 1;
        }
        return res.end();
      }
      if (hash && req.method === "DELETE") {
        const known = state.files.delete(hash);
        state.entries = state.entries.filter((e) => e?.hash !== hash);
        res.writeHead(known ? 204 : 404, CORS);
        return res.end();
      }
      sendJson(res, 404, { error: "Not found" });
    } catch (error) {
      sendJson(res, 500, { error: String(error?.message ?? error) });
    }
  });
  await new Promise((resolve, reject) => server.listen(port, "127.0.0.1", resolve).on("error", reject));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    get entries() {
      return state.entries;
    },
    set entries(next) {
      state.entries = next;
    },
    files: state.files,
    requests,
    downloads,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(resolve);
      }),
  };
}
