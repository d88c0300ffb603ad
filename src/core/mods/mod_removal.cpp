#include "core/mods/mod_removal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/uuid.hpp"
#include "core/store/change_record.hpp"
#include "core/store/crash_points.hpp"
#include "core/store/leftovers.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_update.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

namespace {

// Removes whatever is at `path`: a folder (links followed when testing) with all it holds, or a file.
Status remove_entry(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};  // nothing there
  if (S_ISDIR(info.st_mode)) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
  }
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

// Inside an update of the state: moves the profile's entry `file_name` aside (removed for good once
// the state is saved) and deletes its copy in the game when the profile is active. The change
// record written first lets the next command finish or undo a removal that was killed.
Status set_entry_aside(const Places& places, const AppState& state, std::string_view profile_id, const std::string& file_name,
                       std::optional<fs::path>& set_aside) {
  if (!is_plain_component(file_name)) return {};  // never build a path from such a name
  const fs::path& data = places.data_dir;
  std::optional<fs::path> game_mods;
  if (state.active_profile_id == profile_id) {
    if (auto game = stardew_default_install_path(places)) game_mods = *game / "Mods";
  }
  auto suffix = random_hex(8);
  if (!suffix) return fail(suffix.error());
  const fs::path entry = mods_dir_for_profile_in(data, profile_id) / file_name;
  const fs::path aside = profile_dir_in(data, profile_id) / (std::string(kSetAsideRemovalPrefix) + *suffix);
  if (auto recorded = write_change_record(data, RemovalRecord{std::string(profile_id), file_name, aside, game_mods}); !recorded)
    return recorded;
  if (entry_exists(entry)) {
    if (::rename(entry.c_str(), aside.c_str()) != 0) return fail(last_os_error());
    set_aside = aside;
  }
  stop_here_if_asked("mod-set-aside");
  if (!game_mods) return {};
  if (auto removed = remove_entry(*game_mods / file_name); !removed) {
    if (set_aside) ::rename(aside.c_str(), entry.c_str());  // the entry stays: its files come back
    set_aside.reset();
    return removed;
  }
  stop_here_if_asked("mod-unmirrored");
  return {};
}

// Takes an entry out of a profile inside an update of the state: `pick` changes the profile's mod
// list and names the entry to remove (none: nothing to remove). The entry is moved aside, not
// deleted, until the state is saved: a command killed before that leaves it whole (recovery.hpp
// puts it back, or finishes the removal when the state never listed it).
Result<AppState> remove_picked_entry(const Places& places, std::string_view profile_id,
                                     const std::function<Result<std::optional<std::string>>(Profile&)>& pick) {
  std::optional<fs::path> set_aside;
  return update_state(
      places.data_dir,
      [&](AppState& state) -> Status {
        Profile* profile = find_profile(state, profile_id);
        if (!profile) return fail(profile_not_found_text(profile_id));
        auto picked = pick(*profile);
        if (!picked) return fail(picked.error());
        if (!*picked) return {};
        return set_entry_aside(places, state, profile_id, **picked, set_aside);
      },
      [&] {
        if (set_aside) remove_tree_quietly(*set_aside);
      });
}

}  // namespace

Result<AppState> remove_mod_from_profile(const Places& places, std::string_view profile_id, std::string_view mod_hash) {
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());
  return remove_picked_entry(places, profile_id, [&](Profile& profile) -> Result<std::optional<std::string>> {
    auto found = std::find_if(profile.mods.begin(), profile.mods.end(), [&](const ModRef& m) { return m.hash == mod_hash; });
    if (found == profile.mods.end()) return std::optional<std::string>();  // an unknown mod is no error
    std::string file_name = found->file_name;
    profile.mods.erase(found);
    return std::optional<std::string>(std::move(file_name));
  });
}

Result<AppState> remove_profile_entry(const Places& places, std::string_view profile_id, std::string_view file_name) {
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());
  if (auto ok = check_mod_file_name(file_name); !ok) return fail(ok.error());
  const std::string name(file_name);
  return remove_picked_entry(places, profile_id, [&](Profile& profile) -> Result<std::optional<std::string>> {
    const auto listed = std::erase_if(profile.mods, [&](const ModRef& m) { return m.file_name == name; });
    if (listed == 0 && !entry_exists(mods_dir_for_profile_in(places.data_dir, profile_id) / name))
      return fail("The profile holds nothing named '" + name + "'.");
    return std::optional<std::string>(name);
  });
}

}  // namespace wrenfold
