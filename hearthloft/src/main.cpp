// hearthloft: the catalogue server. Exit status 0 after SIGINT/SIGTERM, 2 when it cannot start.
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <httplib.h>

#include "base/os_error.hpp"
#include "catalogue.hpp"
#include "data_folder.hpp"
#include "options.hpp"
#include "request_log.hpp"
#include "routes.hpp"
#include "startup_repair.hpp"
#include "stop_signals.hpp"

namespace {

using namespace hearthloft;

constexpr int kCannotStart = 2;

int refuse_start(const std::string& message) {
  std::cerr << "hearthloft: " << message << std::endl;
  return kCannotStart;
}

/** Like the library's default, but without SO_REUSEPORT: a port in use must fail to bind. */
void socket_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string url_host(const std::string& host) { return host.find(':') == std::string::npos ? host : "[" + host + "]"; }

int serve(const ServerOptions& options) {
  auto lock = open_data_folder(options.data_dir);
  if (!lock) return refuse_start(lock.error());
  const FileStore store(options.data_dir);
  auto index = ModIndex::open(options.data_dir / "index.sqlite3");
  if (!index) return refuse_start(index.error());
  if (auto repaired = repair_at_start(*index, store); !repaired) return refuse_start(repaired.error());
  Catalogue catalogue(std::move(*index), store);
  if (auto loaded = catalogue.load(); !loaded) return refuse_start(loaded.error());

  std::atomic<bool> stopping{false};
  httplib::Server server;
  // Signals go to their own thread; the pool's threads, started by listen, inherit the mask.
  StopSignals signals([&](int) {
    stopping = true;
    server.stop();
  });
  server.set_socket_options(socket_options);
  // One thread per connection being served; browsers and download tools keep connections open.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_keep_alive_max_count(1000);
  // Head and body go out in separate writes; with Nagle's algorithm the body would wait for the
  // client's delayed acknowledgement (tens of milliseconds per small answer).
  server.set_tcp_nodelay(true);
  // A blocked read or write is also how long a stop waits for a transfer that stalled: the library
  // cannot interrupt one, so these stay short.
  server.set_read_timeout(5);
  server.set_write_timeout(10);
  const RouteContext context{catalogue, options.max_upload_mb, options.admin_token, stopping};
  install_routes(server, context);
  install_request_log(server);

  int port = options.port;
  errno = 0;
  const bool bound = port == 0 ? (port = server.bind_to_any_port(options.host)) > 0 : server.bind_to_port(options.host, port);
  if (!bound) {
    const std::string why = errno ? wrenfold::last_os_error() : std::string("the address cannot be used");
    return refuse_start("Cannot listen on " + url_host(options.host) + ":" + std::to_string(options.port) + ": " + why);
  }
  std::cout << "Hearthloft listening on http://" << url_host(options.host) << ":" << port << " (data: " << options.data_dir.string()
            << ")" << std::endl;
  server.listen_after_bind();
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
