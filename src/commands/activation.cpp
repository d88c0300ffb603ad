#include "activation.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "copy_dir.hpp"
#include "fs_util.hpp"
#include "mod_download.hpp"
#include "os_error.hpp"
#include "paths.hpp"
#include "profile_commands.hpp"
#include "state_update.hpp"
#include "uuid.hpp"

namespace wrenfold {

namespace {

constexpr std::string_view kStagingPrefix = ".Mods.staging-";

void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Staging folders left by an activation that died mid-copy. Activations hold the state lock,
// so none of these belongs to a running one.
void remove_stale_staging(const fs::path& game) {
  DIR* dir = ::opendir(game.c_str());
  if (!dir) return;
  std::vector<fs::path> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(kStagingPrefix)) stale.push_back(game / entry->d_name);
  }
  ::closedir(dir);
  for (const fs::path& path : stale) remove_tree_quietly(path);
}

// A new, empty folder with a unique name beside the game's Mods folder (same file system, so the
// final move is a rename). Made with mkdir so it gets the usual mode, 0777 less the umask.
Result<fs::path> make_staging_folder(const fs::path& game) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto suffix = random_hex(8);
    if (!suffix) return fail(suffix.error());
    fs::path staging = game / (std::string(kStagingPrefix) + *suffix);
    if (::mkdir(staging.c_str(), 0777) == 0) return staging;
    if (errno != EEXIST) return fail(last_os_error());
  }
  return fail(os_error_text(EEXIST));
}

// Copies the profile into a staging folder, then swaps it in for the game's Mods folder.
Status replace_game_mods(const fs::path& profile_mods, const fs::path& game, const fs::path& target) {
  remove_stale_staging(game);
  auto staging = make_staging_folder(game);
  if (!staging) return fail(staging.error());
  // A download still streaming into the profile is not one of its mods yet, and its file may vanish.
  if (auto copied = copy_dir_all_except(profile_mods, *staging, is_partial_download_name); !copied) {
    remove_tree_quietly(*staging);
    return copied;
  }

  const fs::path backup = fs::path(target).replace_extension("bak");
  // Fails rather than merges when a non-empty Mods.bak is in the way.
  if (::rename(target.c_str(), backup.c_str()) != 0) {
    std::string error = last_os_error();
    remove_tree_quietly(*staging);
    return fail(error);
  }
  if (::rename(staging->c_str(), target.c_str()) != 0) {
    std::string error = last_os_error();
    ::rename(backup.c_str(), target.c_str());  // put the previous content back
    remove_tree_quietly(*staging);
    return fail(error);
  }
  remove_tree_quietly(backup);  // a backup that cannot be removed stays; the activation still succeeded
  return {};
}

}  // namespace

Result<AppState> switch_profile(std::string_view profile_id) {
  if (auto id_ok = check_profile_id(profile_id); !id_ok) return fail(id_ok.error());
  const std::optional<fs::path> game = stardew_default_install_path();
  const fs::path data = app_data_dir();
  return update_state(data, [&](AppState& state) -> Status {
    if (!find_profile(state, profile_id)) return fail(profile_not_found_text(profile_id));
    state.active_profile_id = std::string(profile_id);
    if (!game) return fail(kGameNotFoundText);
    const fs::path profile_mods = mods_dir_for_profile_in(data, profile_id);
    const fs::path target = *game / "Mods";
    if (auto made = create_dir_all(target); !made) return made;
    struct stat info {};
    if (::stat(profile_mods.c_str(), &info) != 0) return {};  // active now; the game's Mods folder stays as it is
    return replace_game_mods(profile_mods, *game, target);
  });
}

}  // namespace wrenfold
