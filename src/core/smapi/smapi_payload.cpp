/*
 * Picks the macOS payload out of the installer archive and writes a payload's files under the game
 * folder. The bytes from read_smapi_payload are themselves an archive, which the caller opens and
 * hands to unpack_smapi_payload. There each stored name passes payload_relative_path before a file
 * is created for it. One ExtractionBudget is shared by the entries of an unpacking, so its limits
 * cover their sum, and files written before a failure stay in place.
 */
#include "core/smapi/smapi_payload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "core/net/http_download.hpp"

namespace wrenfold {

namespace {

constexpr mode_t kExecutableBits = 0755;

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compares whole segments, so "a/../b" is refused while "a..b/c" passes. It splits at "/" alone,
// so backslashes have to be converted before the call.
bool has_parent_segment(std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

/** Replaces the open file's permission bits, whatever they were before. */
Status replace_mode(int fd, mode_t mode) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_os_error());
  if (::fchmod(fd, mode) != 0) return fail(last_os_error());
  return {};
}

Status unpack_entry(const ZipArchive& payload, std::uint64_t index, const std::filesystem::path& game_dir, ExtractionBudget& budget) {
  auto info = payload.entry_info(index);
  if (!info) return fail(info.error());
  auto relative = payload_relative_path(info->name);
  if (!relative) return fail(relative.error());
  if (!*relative) return {};  // folders come into being as the parents of files

  // The name must be known to be relative here: joining an absolute path with "/" would drop
  // game_dir altogether.
  const std::filesystem::path target = game_dir / **relative;
  if (auto made = create_dir_all(target.parent_path()); !made) return made;
  auto file = create_for_writing(target);
  if (!file) return fail(file.error());
  auto copy_piece = [&](std::string_view piece) -> Status {
    // Charged by the bytes that really come out, before they are written, so a refused piece does
    // not reach the disk.
    if (auto allowed = budget.take(piece.size()); !allowed) return allowed;
    return file->write_all(piece);
  };
  if (auto copied = payload.read_entry(index, copy_piece); !copied) return copied;
  if (needs_executable_bits(target.filename().native())) {
    if (auto made_executable = replace_mode(file->get(), kExecutableBits); !made_executable) return made_executable;
  }
  // Closing is part of the result, so an error that shows up only then still fails the unpacking.
  return file->close();
}

}  // namespace

Result<std::string> read_smapi_payload(const ZipArchive& installer, std::uint64_t max_bytes) {
  const std::uint64_t count = installer.entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto info = installer.entry_info(index);
    if (!info) continue;  // an entry that cannot be read is not the payload
    if (ends_with(info->name, kSmapiPayloadSuffix))
      return installer.read_entry_whole(index, max_bytes, "The SMAPI installer's payload is larger than " + byte_size_text(max_bytes) + ".");
  }
  return fail("SMAPI installer does not contain " + std::string(kSmapiPayloadSuffix));
}

Result<std::optional<std::string>> payload_relative_path(std::string_view stored_name) {
  std::string name(stored_name);
  // Has to precede the checks: "..\x" becomes "../x" and is then caught as a parent segment.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.back() == '/') return std::optional<std::string>{};
  if (name.front() == '/' || has_parent_segment(name)) return fail("Rejected unsafe path in zip: " + name);
  return std::optional<std::string>(std::move(name));
}

bool needs_executable_bits(std::string_view file_name) {
  return file_name == "StardewValley" || file_name == "StardewModdingAPI" || ends_with(file_name, ".sh");
}

Status unpack_smapi_payload(const ZipArchive& payload, const std::filesystem::path& game_dir, const ExtractionLimits& limits) {
  ExtractionBudget budget(payload, limits);
  // Checked before the loop, so an archive with too many entries leaves no file behind.
  if (auto allowed = budget.check_entry_count(); !allowed) return allowed;
  const std::uint64_t count = payload.entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    if (auto unpacked = unpack_entry(payload, index, game_dir, budget); !unpacked) return unpacked;
  }
  return {};
}

}  // namespace wrenfold
