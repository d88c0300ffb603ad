#include "request_log.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "catalogue_entry.hpp"

namespace hearthloft {

namespace {

using Clock = std::chrono::steady_clock;

// A request is handled from its first to its last byte on one thread of the server's pool.
thread_local std::optional<Clock::time_point> request_started;

/** The path with bytes that could forge a log line (controls, non-ASCII) written as %XX. */
std::string printable(std::string_view path) {
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void log_line(const std::string& text) {
  const std::string line = iso_utc_seconds(std::chrono::system_clock::now()) + " " + text + "\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void mark_request_start() { request_started = Clock::now(); }

void install_request_log(httplib::Server& server) {
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::string duration = "-";
    if (request_started) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - *request_started).count();
      char text[32];
      std::snprintf(text, sizeof text, "%.1f ms", ms);
      duration = text;
    }
    request_started.reset();
    std::string bytes = res.get_header_value("Content-Length");
    if (bytes.empty()) bytes = std::to_string(res.body.size());
    log_line(req.remote_addr + " " + (req.method.empty() ? "-" : printable(req.method)) + " " +
             (req.path.empty() ? "-" : printable(req.path)) + " " + std::to_string(res.status) + " " + bytes + " B " + duration);
  });
}

}  // namespace hearthloft
