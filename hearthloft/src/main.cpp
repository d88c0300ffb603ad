// hearthloft: the catalogue server. Exit status 0 after SIGINT/SIGTERM, 2 when it cannot start.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "backends.hpp"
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
#include "sweep.hpp"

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

/** hearthloft gc: one sweep of the store, then exit (0 when it finished). */
int sweep_once(const ServerOptions& options) {
  auto lock = open_data_folder(options.data_dir);
  if (!lock) return refuse_start(lock.error());
  auto backends = open_backends(options);
  if (!backends) return refuse_start(backends.error());
  const std::atomic<bool> never{false};
  if (backends->folder) {
    // Nothing else uses the folder: its files are checked against the index here and now.
    FolderStore& folder = *backends->folder;
    Catalogue catalogue(std::move(backends->index), std::move(backends->store), backends->sharing);
    if (auto loaded = catalogue.load(); !loaded) return refuse_start(loaded.error());
    if (auto checked = check_stored_files(catalogue, folder, never); !checked) return refuse_start(checked.error());
    std::cout << "Checked the stored files against the index." << std::endl;
    return 0;
  }
  auto swept = sweep_unreferenced(*backends->index, *backends->store, options.sweep_grace, never);
  if (!swept) return refuse_start(swept.error());
  std::cout << "Swept " << swept->objects << " stored file(s); removed " << swept->removed << "." << std::endl;
  return 0;
}

int serve(const ServerOptions& options) {
  std::atomic<bool> stopping{false};
  // Signals go to their own thread; the server's threads, started after it, inherit the mask.
  std::atomic<HttpServer*> running{nullptr};
  StopSignals signals([&](int) {
    stopping = true;
    if (HttpServer* server = running.load()) server->stop();
  });
  auto lock = open_data_folder(options.data_dir);
  if (!lock) return refuse_start(lock.error());
  auto backends = open_backends(options);
  if (!backends) return refuse_start(backends.error());
  FolderStore* const folder = backends->folder;
  Catalogue catalogue(std::move(backends->index), std::move(backends->store), backends->sharing);
  if (auto loaded = catalogue.load(); !loaded) return refuse_start(loaded.error());
  RouteContext context{catalogue, options.max_upload_mb, options.admin_token, {kAppOrigin}, stopping};
  context.allowed_origins.insert(context.allowed_origins.end(), options.cors_origins.begin(), options.cors_origins.end());

  HttpLimits limits;
  const std::size_t descriptors = raise_descriptor_limit();
  if (descriptors > 2 * kSpareDescriptors) limits.max_connections = std::min(limits.max_connections, descriptors - kSpareDescriptors);
  HttpServer server(
      limits, [&context](const RequestHead& head) { return handle_request(context, head); },
      [&context](const RequestHead* head, Response& response) { finish_answer(context, head, response); }, stopping);
  auto port = server.listen(options.host, options.port);
  if (!port) return refuse_start("Cannot listen on " + url_host(options.host) + ":" + std::to_string(options.port) + ": " + port.error());
  running = &server;
  // In the background: a shared store is swept of objects an interrupted upload or a delete left;
  // a folder's files are checked against the index.
  std::thread sweeper;
  if (catalogue.sharing() == StoreSharing::kShared)
    sweeper = std::thread([&catalogue, &stopping, grace = options.sweep_grace] {
      if (auto swept = sweep_unreferenced(catalogue.index(), catalogue.files(), grace, stopping); !swept) log_line("The sweep failed: " + swept.error());
    });
  else if (folder)
    sweeper = std::thread([&catalogue, &stopping, folder] {
      if (auto checked = check_stored_files(catalogue, *folder, stopping); !checked)
        log_line("Checking the stored files against the index failed: " + checked.error());
    });

  if (stopping) server.stop();  // a signal that came before the server could take it (stop twice is harmless)
  std::cout << "Hearthloft listening on http://" << url_host(options.host) << ":" << *port << " (data: " << options.data_dir.string()
            << ")" << std::endl;
  server.run();
  if (sweeper.joinable()) sweeper.join();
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
  if (line->sweep_only) return sweep_once(line->options);
  return serve(line->options);
}
