#pragma once
// One line per request on stderr: time, client, method, path, status, bytes of the answer's body,
// duration. Never a header (the admin token travels in one) nor a body. Whatever a client chose
// (method, path, names) is escaped, so that no line can be forged.
#include <cstdint>
#include <string>
#include <string_view>

namespace hearthloft {

/** Logs one answered request. */
void log_request(const std::string& remote, std::string_view method, std::string_view path, int status, std::uint64_t bytes,
                 double milliseconds);

/** Writes one line to stderr in a single write, so that lines of different threads never mix. */
void log_line(const std::string& text);

/** The text with every byte outside printable ASCII (controls, space, non-ASCII) as %XX. */
std::string printable(std::string_view text);

/** Like printable(), but spaces stay: for names and versions inside a sentence. */
std::string printable_text(std::string_view text);

}  // namespace hearthloft
