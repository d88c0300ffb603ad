// A TCP relay on 127.0.0.1 in front of a server that hands the server's answers on in pieces of
// `pieceBytes`, `pieceDelayMs` apart: on loopback a download of a few megabytes is otherwise over
// before the page has drawn a frame of its progress. What the client sends passes at once.
import { createConnection, createServer } from "node:net";

export async function startSlowLink(targetPort, { pieceBytes = 64 * 1024, pieceDelayMs = 40 } = {}) {
  const sockets = new Set();
  const server = createServer((client) => {
    const upstream = createConnection({ host: "127.0.0.1", port: targetPort });
    sockets.add(client).add(upstream);
    client.pipe(upstream);
    let queue = Promise.resolve();
    upstream.on("data", (chunk) => {
      upstream.pause();
      queue = queue.then(async () => {
        for (let offset = 0; offset < chunk.length && !client.destroyed; offset += pieceBytes) {
          client.write(chunk.subarray(offset, offset + pieceBytes));
          await new Promise((resolve) => setTimeout(resolve, pieceDelayMs));
        }
        upstream.resume();
      });
    });
    upstream.on("end", () => queue.then(() => client.end()));
    const close = () => {
      client.destroy();
      upstream.destroy();
      sockets.delete(client);
      sockets.delete(upstream);
    };
    client.on("error", close).on("close", close);
    upstream.on("error", close).on("close", close);
  });
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).on("error", reject));
  return {
    port: server.address().port,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolve);
      }),
  };
}
