#include "core/store/game_mirror.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/copy_dir.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/uuid.hpp"
#include "core/store/crash_points.hpp"
#include "core/store/leftovers.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

namespace {

Result<fs::path> hidden_name_in(const fs::path& game_mods) {
  auto suffix = random_hex(8);
  if (!suffix) return fail(suffix.error());
  return game_mods / (std::string(kMirrorStagingPrefix) + *suffix);
}

Status rename_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  return {};
}

// Moves `from` to `to` by renames alone: in one rename when nothing is at `to`; into a folder there
// entry by entry, a file replacing a file of the same name. Links are never followed.
Status move_merging(const fs::path& from, const fs::path& to) {
  struct stat there {};
  if (::lstat(to.c_str(), &there) != 0) {
    if (errno != ENOENT) return fail(last_os_error());
    return rename_entry(from, to);
  }
  struct stat moving {};
  if (::lstat(from.c_str(), &moving) != 0) return fail(last_os_error());
  if (!S_ISDIR(moving.st_mode) || !S_ISDIR(there.st_mode)) return rename_entry(from, to);
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return fail(os_error_text(ec));
  for (const fs::path& entry : entries)
    if (auto moved = move_merging(entry, to / entry.filename()); !moved) return moved;
  return {};
}

// Puts `staged` in the place of whatever is at `target`; on failure the target is as it was.
Status move_replacing(const fs::path& staged, const fs::path& target, const fs::path& game_mods) {
  if (!entry_exists(target)) return rename_entry(staged, target);
  auto aside = hidden_name_in(game_mods);
  if (!aside) return fail(aside.error());
  if (auto moved = rename_entry(target, *aside); !moved) return moved;
  if (auto placed = rename_entry(staged, target); !placed) {
    ::rename(aside->c_str(), target.c_str());
    return placed;
  }
  remove_tree_quietly(*aside);
  return {};
}

}  // namespace

void remove_stale_mirror_staging(const fs::path& game_mods) { remove_entries_named(game_mods, is_mirror_staging_name); }

Status mirror_entry_into_game(const fs::path& profile_mods, const fs::path& game_mods, const std::string& name, MirrorMode mode) {
  remove_stale_mirror_staging(game_mods);
  if (auto made = create_dir_all(game_mods); !made) return made;
  const fs::path source = profile_mods / name;
  auto staged = hidden_name_in(game_mods);
  if (!staged) return fail(staged.error());
  struct stat info {};
  Status copied = ::stat(source.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? copy_dir_all(source, *staged)
                                                                               : copy_file_keeping_mode(source, *staged);
  if (!copied) {
    remove_tree_quietly(*staged);
    return copied;
  }
  stop_here_if_asked("mod-mirror-staged");
  const fs::path target = game_mods / name;
  Status placed = mode == MirrorMode::merge ? move_merging(*staged, target) : move_replacing(*staged, target, game_mods);
  remove_tree_quietly(*staged);  // after a merge, the folders whose content moved out
  return placed;
}

}  // namespace wrenfold
