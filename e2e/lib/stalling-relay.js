// Relays on 127.0.0.1 that stall on purpose: `startSilentServer()` accepts connections and never
// answers; `startStallingRelay(port, { afterBytes })` passes everything between the client and the
// server, except that the answer to a mod download (GET /api/mods/<hash>) stops after its first
// `afterBytes` bytes and the connection then stays open, silent, until the relay is closed.
import { createConnection, createServer } from "node:net";

async function listen(server) {
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).on("error", reject));
  return server.address().port;
}

function closer(server, sockets) {
  return () =>
    new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    });
}

export async function startSilentServer() {
  const sockets = new Set();
  const server = createServer((client) => {
    sockets.add(client);
    client.on("data", () => {}); // read the request, answer nothing
    client.on("close", () => sockets.delete(client)).on("error", () => {});
  });
  const port = await listen(server);
  return { base: `http://127.0.0.1:${port}`, connections: () => sockets.size, close: closer(server, sockets) };
}

const DOWNLOAD = /^GET \/api\/mods\/[0-9a-f]{64} /;

export async function startStallingRelay(targetPort, { afterBytes = 64 * 1024 } = {}) {
  const sockets = new Set();
  const stalled = [];
  const server = createServer((client) => {
    const upstream = createConnection({ host: "127.0.0.1", port: targetPort });
    sockets.add(client).add(upstream);
    let download = null; // decided by the first bytes of the request
    let passed = 0;
    client.on("data", (chunk) => {
      download ??= DOWNLOAD.test(chunk.toString("latin1"));
      upstream.write(chunk);
    });
    upstream.on("data", (chunk) => {
      if (!download) return void client.write(chunk);
      const room = Math.max(0, afterBytes - passed);
      if (room > 0) client.write(chunk.subarray(0, room));
      passed += Math.min(room, chunk.length);
      if (passed >= afterBytes && !stalled.includes(client)) stalled.push(client);
    });
    upstream.on("end", () => {
      if (!download) client.end();
    });
    const close = () => {
      client.destroy();
      upstream.destroy();
      sockets.delete(client);
      sockets.delete(upstream);
    };
    client.on("error", close).on("close", close);
    upstream.on("error", () => {
      if (!download) close();
    });
  });
  const port = await listen(server);
  return { base: `http://127.0.0.1:${port}`, stalledDownloads: () => stalled.length, close: closer(server, sockets) };
}
