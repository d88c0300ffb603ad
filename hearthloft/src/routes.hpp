#pragma once
// The catalogue's HTTP resources:
//   GET /api/mods            the listing, a JSON array
//   POST /api/mods           an upload (multipart/form-data: file, name, version)
//   GET /api/mods/{hash}     the stored bytes, with ranges
//   DELETE /api/mods/{hash}  removal, with the admin token
//   OPTIONS *                preflights
// Anything else is 404 or 405 with a JSON error.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>

#include "catalogue.hpp"

namespace hearthloft {

struct RouteContext {
  Catalogue& catalogue;
  std::uint64_t max_upload_mb;
  std::optional<std::string> admin_token;
  const std::atomic<bool>& stopping;  // set on SIGINT/SIGTERM: transfers under way give up
};

void install_routes(httplib::Server& server, const RouteContext& context);

}  // namespace hearthloft
