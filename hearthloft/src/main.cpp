// hearthloft: the catalogue server. Exit status 0 after SIGINT/SIGTERM, 2 when it cannot start.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "catalogue.hpp"
#include "cross_origin.hpp"
#include "data_folder.hpp"
#include "descriptor_limit.hpp"
#include "http_server.hpp"
#include "options.hpp"
#include "request_log.hpp"
#include "routes.hpp"
#include "startup_repair.hpp"
#include "stop_signals.hpp"

namespace {

using namespace hearthloft;

constexpr int kCannotStart = 2;
// Descriptors kept for everything but connections: the index, stored files being sent, uploads.
constexpr std::size_t kSpareDescriptors = 256;

int refuse_start(const std::string& message) {
  std::cerr << "hearthloft: " << message << std::endl;
  return kCannotStart;
}

std::string url_host(const std::string& host) { return host.find(':') == std::string::npos ? host : "[" + host + "]"; }

int serve(const ServerOptions& options) {
  auto lock = open_data_folder(options.data_dir);
  if (!lock) return refuse_start(lock.error());
  const FileStore store(options.data_dir);
  auto index = open_sqlite_index(options.data_dir / "index.sqlite3");
  if (!index) return refuse_start(index.error());
  if (auto repaired = repair_at_start(**index, store); !repaired) return refuse_start(repaired.error());
  Catalogue catalogue(std::move(*index), store);
  if (auto loaded = catalogue.load(); !loaded) return refuse_start(loaded.error());

  std::atomic<bool> stopping{false};
  RouteContext context{catalogue, options.max_upload_mb, options.admin_token, {kAppOrigin}, stopping};
  context.allowed_origins.insert(context.allowed_origins.end(), options.cors_origins.begin(), options.cors_origins.end());

  HttpLimits limits;
  const std::size_t descriptors = raise_descriptor_limit();
  if (descriptors > 2 * kSpareDescriptors) limits.max_connections = std::min(limits.max_connections, descriptors - kSpareDescriptors);
  // Signals go to their own thread; the server's threads, started after it, inherit the mask.
  std::atomic<HttpServer*> running{nullptr};
  StopSignals signals([&](int) {
    stopping = true;
    if (HttpServer* server = running.load()) server->stop();
  });
  HttpServer server(
      limits, [&context](const RequestHead& head) { return handle_request(context, head); },
      [&context](const RequestHead* head, Response& response) { finish_answer(context, head, response); }, stopping);
  auto port = server.listen(options.host, options.port);
  if (!port) return refuse_start("Cannot listen on " + url_host(options.host) + ":" + std::to_string(options.port) + ": " + port.error());
  running = &server;
  if (stopping) server.stop();  // a signal that came before the server could take it (stop twice is harmless)
  std::cout << "Hearthloft listening on http://" << url_host(options.host) << ":" << *port << " (data: " << options.data_dir.string()
            << ")" << std::endl;
  server.run();
  log_line(stopping ? "Stopped." : "The server stopped by itself.");
  return stopping ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that goes away is a failed write, not the end
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto line = parse_command_line(args, [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (!line) return refuse_start(line.error());
  if (line->show_help) {
    std::cout << kUsage;
    return 0;
  }
  return serve(line->options);
}
