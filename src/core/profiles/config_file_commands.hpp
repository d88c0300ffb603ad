#pragma once
// Reading and writing the file a player chose in a dialog (exported profile configurations).
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wrenfold {

/**
 * The whole file as UTF-8 text; the path is used as given. Only a regular file of at most 3 MB (the
 * import limit, profile_commands.hpp) is read (a pipe or device never blocks the call).
 */
Result<std::string> read_config_file(std::string_view path);
/**
 * Replaces the file with `content` in one step: written to a temporary file beside it, synced and
 * renamed over it, so a crash never leaves half a file. New files get 0666 less the umask.
 */
Status write_config_file(std::string_view path, std::string_view content);

}  // namespace wrenfold
