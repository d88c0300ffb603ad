/*
 * Moves configuration text between memory and a file without parsing it, and hands every failure
 * back as a result.
 */
#include "core/profiles/config_file_commands.hpp"

#include "base/bounded_read.hpp"
#include "base/temp_file.hpp"
#include "core/profiles/profile_commands.hpp"

namespace wrenfold {

Result<std::string> read_config_file(std::string_view path) { return read_regular_text_file(std::filesystem::path(std::string(path)), kMaxImportTextBytes); }

Status write_config_file(std::string_view path, std::string_view content) {
  const std::filesystem::path file{std::string(path)};
  // Created in the target's own folder because a rename cannot cross file systems.
  auto temp = TempFile::create_beside(file);
  if (!temp) return fail(temp.error());
  if (auto written = temp->write(content); !written) return written;
  return temp->commit(file);
}

}  // namespace wrenfold
