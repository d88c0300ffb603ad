#pragma once
// Short forms the tests share: upload a form, read the listing, look inside the data folder.
#include <nlohmann/json.hpp>

#include "raw_http.hpp"
#include "server_process.hpp"

namespace hearthloft::test {

/** POSTs the multipart form and reads the answer. */
RawResponse upload(const ServerProcess& server, const std::vector<FormPart>& parts);

/** GET /api/mods, parsed; fails the test (throws) on another status. */
nlohmann::json listing(const ServerProcess& server);

/** Every file under the folder, relative, sorted (empty when the folder is missing). */
std::vector<std::string> files_under(const fs::path& dir);

inline fs::path stored_file(const fs::path& data_dir, const std::string& hash) { return data_dir / "mods" / hash.substr(0, 2) / hash; }

}  // namespace hearthloft::test
