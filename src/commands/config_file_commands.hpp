#pragma once
// Reading and writing the file a player chose in a dialog (exported profile configurations).
#include <string>
#include <string_view>

#include "result.hpp"

namespace wrenfold {

/** The whole file as UTF-8 text; the path is used as given. */
Result<std::string> read_config_file(std::string_view path);
/** Creates or truncates the file and writes `content`. */
Status write_config_file(std::string_view path, std::string_view content);

}  // namespace wrenfold
