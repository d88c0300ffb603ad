#include "config_file_commands.hpp"

#include "bounded_read.hpp"
#include "temp_file.hpp"

namespace wrenfold {

namespace {

// Configuration files are exported profiles: kilobytes. The limit matches what an import accepts.
constexpr std::uint64_t kConfigFileMaxBytes = 16 * kMiB;

}  // namespace

Result<std::string> read_config_file(std::string_view path) { return read_regular_text_file(std::filesystem::path(std::string(path)), kConfigFileMaxBytes); }

Status write_config_file(std::string_view path, std::string_view content) {
  const std::filesystem::path file{std::string(path)};
  auto temp = TempFile::create_beside(file);
  if (!temp) return fail(temp.error());
  if (auto written = temp->write(content); !written) return written;
  return temp->commit(file);
}

}  // namespace wrenfold
