#include "core/store/leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "base/fs_util.hpp"
#include "base/unique_fd.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

bool is_partial_download_name(std::string_view name) { return name.starts_with(kPartialDownloadPrefix); }

bool is_extraction_staging_name(std::string_view name) { return name.starts_with(kExtractionStagingPrefix); }

bool is_activation_staging_name(std::string_view name) { return name.starts_with(kActivationStagingPrefix); }

bool is_mirror_staging_name(std::string_view name) { return name.starts_with(kMirrorStagingPrefix); }

bool is_carry_back_staging_name(std::string_view name) { return name.starts_with(kCarryBackStagingPrefix); }

bool is_left_out_of_game_copy(std::string_view name) {
  // A download still streaming into the profile is not one of its mods yet, and its file may vanish;
  // an extraction folder of a command that died is not one either.
  return is_partial_download_name(name) || is_extraction_staging_name(name);
}

void remove_abandoned_downloads(const fs::path& data_dir) {
  constexpr auto kQuietFor = std::chrono::minutes(1);
  const auto quiet = [&](const struct stat& info) {
    return S_ISREG(info.st_mode) && std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(info.st_mtime) >= kQuietFor;
  };
  std::error_code ec;
  for (fs::directory_iterator profile(data_dir / "profiles", ec), end; !ec && profile != end; profile.increment(ec)) {
    for (const fs::path& part : entries_named(profile->path() / "Mods", is_partial_download_name)) {
      // Downloads under way keep their files fresh: those are passed over without being opened,
      // which a batch of fifty would otherwise do fifty times each.
      struct stat info {};
      if (::lstat(part.c_str(), &info) != 0 || !quiet(info)) continue;
      UniqueFd file(::open(part.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
      if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !quiet(info)) continue;
      if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a download still running
      ::unlink(part.c_str());
    }
  }
}

}  // namespace wrenfold
