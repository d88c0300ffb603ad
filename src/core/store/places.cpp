/*
 * Derives the data and game folders from an optional home folder; only
 * stardew_default_install_path asks the disk about them.
 */
#include "core/store/places.hpp"

#include <sys/stat.h>

#include "core/store/paths.hpp"

namespace wrenfold {

namespace {
constexpr const char* kDataFolderName = "Tallowmere";
constexpr const char* kGameRelativePath = "Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS";
}  // namespace

fs::path app_data_dir(const std::optional<fs::path>& home) {
  // Without a home the result is relative, so it follows the working directory.
  return (home ? *home / "Library" / "Application Support" : fs::path(".")) / kDataFolderName;
}

Places places_in_home(const std::optional<fs::path>& home) {
  if (!home) return Places{app_data_dir(home), std::nullopt};
  return Places{app_data_dir(home), *home / kGameRelativePath};
}

Places places_from_environment() { return places_in_home(home_dir()); }

std::optional<fs::path> stardew_default_install_path(const Places& places) {
  if (!places.game_dir) return std::nullopt;
  struct stat info {};
  // A failed stat of any kind, a denied folder too, counts as no game.
  if (::stat(places.game_dir->c_str(), &info) != 0) return std::nullopt;
  return places.game_dir;
}

}  // namespace wrenfold
