/*
 * Small helpers that drive a running server over HTTP or read its data folder directly, with
 * results that tests can compare as they stand.
 */
#include "catalogue_helpers.hpp"

#include <algorithm>
#include <stdexcept>

namespace hearthloft::test {

RawResponse upload(const ServerProcess& server, const std::vector<FormPart>& parts) {
  RawExchange exchange(server.port(), upload_request(multipart_body(parts)));
  return exchange.finish();
}

nlohmann::json listing(const ServerProcess& server) {
  auto client = server.client();
  const auto res = client.Get("/api/mods");
  if (!res || res->status != 200) throw std::runtime_error("the listing failed");
  return nlohmann::json::parse(res->body);
}

std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code forms keep a missing folder from throwing: ec is set, the loop never starts and
  // the list stays empty.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory()) files.push_back(fs::relative(it->path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace hearthloft::test
