#pragma once
// The catalogue's HTTP resources:
//   GET /api/mods            the listing, a JSON array
//   POST /api/mods           an upload (multipart/form-data: file, name, version)
//   GET /api/mods/{hash}     the stored bytes, with ranges
//   DELETE /api/mods/{hash}  removal, with the admin token
//   OPTIONS *                preflights
// Anything else is 404 or 405 with a JSON error. Requests from a page whose origin is not
// allowed are refused with 403.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "request_handling.hpp"

namespace hearthloft {

struct RouteContext {
  Catalogue& catalogue;
  std::uint64_t max_upload_mb;
  std::optional<std::string> admin_token;
  std::vector<std::string> allowed_origins;  // the app's own page and --cors-origin
  const std::atomic<bool>& stopping;         // set on SIGINT/SIGTERM: transfers under way give up
};

/** What the server does with each request head. `context` outlives the server. */
Handling handle_request(const RouteContext& context, const RequestHead& head);

/** The headers every answer gets, whoever made it (a route or the HTTP layer). */
void finish_answer(const RouteContext& context, const RequestHead* head, Response& response);

}  // namespace hearthloft
