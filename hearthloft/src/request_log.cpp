/*
 * Builds log lines and writes them straight to the stderr descriptor. log_request escapes the
 * method and path through printable, then passes the finished text to log_line, which adds the
 * time and the newline.
 */
#include "request_log.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "catalogue_entry.hpp"

namespace hearthloft {

namespace {

// Escaping the percent sign itself keeps a literal "%20" apart from an escaped space: "a b%"
// becomes "a%20b%25", or "a b%25" when spaces are kept.
std::string escaped(std::string_view text, bool keep_spaces) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte > 0x20 && byte < 0x7F && c != '%') || (keep_spaces && c == ' ');
    if (plain) {
      out.push_back(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating NUL.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) { return escaped(text, false); }

std::string printable_text(std::string_view text) { return escaped(text, true); }

void log_line(const std::string& text) {
  const std::string line = iso_utc_seconds(std::chrono::system_clock::now()) + " " + text + "\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void log_request(const std::string& remote, std::string_view method, std::string_view path, int status, std::uint64_t bytes,
                 double milliseconds) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f ms", milliseconds);
  log_line(remote + " " + (method.empty() ? "-" : printable(method)) + " " + (path.empty() ? "-" : printable(path)) + " " +
           std::to_string(status) + " " + std::to_string(bytes) + " B " + duration);
}

}  // namespace hearthloft
