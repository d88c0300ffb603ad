#include "core/mods/carry_back.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "base/copy_dir.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/platform/durable_sync.hpp"
#include "base/platform/file_times.hpp"
#include "base/tree_sync.hpp"
#include "base/uuid.hpp"
#include "base/worker_pool.hpp"
#include "core/store/crash_points.hpp"
#include "core/store/leftovers.hpp"
#include "core/store/paths.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

namespace {

// Files up to this size are compared byte for byte even when size and time match: settings files
// are small, and a rewrite within the same clock tick must not be missed. Larger ones are not read.
constexpr off_t kAlwaysComparedBytes = 64 * 1024;

// Regular files under `folder`, by path relative to the game's Mods folder. Links and other
// entries are not followed; at the top, the app's own temporary entries are skipped.
Status list_game_files(const fs::path& folder, const fs::path& relative, std::vector<fs::path>& files) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (relative.empty() && is_reserved_name(name)) continue;
    std::error_code kind_ec;
    const fs::file_status status = it->symlink_status(kind_ec);
    if (kind_ec) continue;  // gone since it was listed
    if (fs::is_directory(status)) {
      if (auto listed = list_game_files(it->path(), relative / name, files); !listed) return listed;
    } else if (fs::is_regular_file(status)) {
      files.push_back(relative / name);
    }
  }
  if (ec) return fail(os_error_text(ec));
  return {};
}

bool needs_carrying(const fs::path& game_file, const fs::path& profile_file) {
  struct stat game {}, profile {};
  if (::lstat(game_file.c_str(), &game) != 0 || !S_ISREG(game.st_mode)) return false;
  if (::lstat(profile_file.c_str(), &profile) != 0) return errno == ENOENT;  // new in the game
  if (!S_ISREG(profile.st_mode)) return false;  // the profile's folder or link is not overwritten
  const timespec game_time = modification_time(game), profile_time = modification_time(profile);
  if (same_time(game_time, profile_time) && game.st_size == profile.st_size)
    return game.st_size <= kAlwaysComparedBytes && !same_file_content(game_file, profile_file);
  // Only a newer version comes back: an older one is a copy the profile has since replaced.
  if (!later_time(game_time, profile_time)) return false;
  return game.st_size != profile.st_size || !same_file_content(game_file, profile_file);
}

Result<fs::path> make_staging_folder(const fs::path& profile_dir) {
  auto suffix = random_hex(8);
  if (!suffix) return fail(suffix.error());
  const fs::path folder = profile_dir / (std::string(kCarryBackStagingPrefix) + *suffix);
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(last_os_error());
  return folder;
}

}  // namespace

Status carry_back_game_changes(const fs::path& game_mods, const fs::path& profile_dir) {
  if (!entry_exists(game_mods)) return {};
  std::vector<fs::path> files;
  if (auto listed = list_game_files(game_mods, {}, files); !listed) return listed;
  const fs::path profile_mods = profile_dir / "Mods";
  std::vector<char> carry(files.size(), 0);
  (void)run_on_workers(files.size(), TaskLoad::processor, [&](std::size_t i) -> Status {
    carry[i] = needs_carrying(game_mods / files[i], profile_mods / files[i]);
    return {};
  });
  std::vector<std::size_t> carried;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (carry[i]) carried.push_back(i);
  if (carried.empty()) return {};

  auto staging = make_staging_folder(profile_dir);
  if (!staging) return fail(staging.error());
  auto give_up = [&](Status failure) {
    remove_tree_quietly(*staging);
    return failure;
  };
  for (std::size_t k = 0; k < carried.size(); ++k) {
    if (auto copied = copy_file_keeping_mode(game_mods / files[carried[k]], *staging / std::to_string(k)); !copied) return give_up(copied);
  }
  if (auto synced = durable_sync_tree(*staging); !synced) return give_up(synced);
  stop_here_if_asked("carry-back-staged");
  std::set<fs::path> touched_folders;
  for (std::size_t k = 0; k < carried.size(); ++k) {
    const fs::path target = profile_mods / files[carried[k]];
    if (auto made = create_dir_all(target.parent_path()); !made) return give_up(made);
    if (::rename((*staging / std::to_string(k)).c_str(), target.c_str()) != 0) return give_up(fail(last_os_error()));
    touched_folders.insert(target.parent_path());
  }
  for (const fs::path& folder : touched_folders) (void)durable_sync_folder(folder);
  remove_tree_quietly(*staging);
  return {};
}

}  // namespace wrenfold
