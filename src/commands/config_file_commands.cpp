#include "config_file_commands.hpp"

#include "fs_util.hpp"

namespace wrenfold {

Result<std::string> read_config_file(std::string_view path) { return read_text_file(fs::path(std::string(path))); }

Status write_config_file(std::string_view path, std::string_view content) { return write_file(fs::path(std::string(path)), content); }

}  // namespace wrenfold
