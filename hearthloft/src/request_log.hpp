#pragma once
// One line per request on stderr: time, client, method, path, status, bytes sent, duration. Never
// a header (the admin token travels in one) nor a body.
#include <httplib.h>

namespace hearthloft {

/** Installs the logger on the server. */
void install_request_log(httplib::Server& server);

/** Called as a request's handling begins (from the pre-routing handler), for its duration. */
void mark_request_start();

/** Writes one line to stderr in a single write, so that lines of different threads never mix. */
void log_line(const std::string& text);

}  // namespace hearthloft
