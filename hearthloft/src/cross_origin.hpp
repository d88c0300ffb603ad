#pragma once
// Cross-origin rules (Fetch standard) for the app's page, whose origin is the app's own scheme:
// every answer admits any origin (no credentials are ever used), and preflights are answered.
#include <httplib.h>

namespace hearthloft {

/** Headers that every answer carries. */
httplib::Headers cross_origin_headers();

/** Answers an OPTIONS preflight: 204 with the allowed methods and request headers. */
void answer_preflight(const httplib::Request& req, httplib::Response& res);

}  // namespace hearthloft
