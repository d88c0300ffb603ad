// A plain HTTP server on 127.0.0.1 that answers every path with a small JSON body and records
// what it was asked, standing in for GitHub (or any address a test must not really reach).
import { createServer } from "node:http";

export async function startLoopbackServer() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "Content-Type": "application/json", "X-Loopback": "yes" });
    res.end(JSON.stringify({ path: req.url }));
  });
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).on("error", reject));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
