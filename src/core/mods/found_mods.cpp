/*
 * Turns the contents of a game Mods folder into a new profile. One filter decides both whether the
 * folder holds anything worth keeping and what the copy leaves out, so the two cannot disagree.
 * The copy runs between writing a change record and saving the state, and the record goes last.
 */
#include "core/mods/found_mods.hpp"

#include "base/copy_dir.hpp"
#include "base/fs_util.hpp"
#include "base/uuid.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/change_record.hpp"
#include "core/store/crash_points.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_store.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

namespace {

bool is_not_the_players(std::string_view name) { return is_reserved_name(name) || name == ".DS_Store"; }

}  // namespace

std::string found_mods_profile_name(const AppState& state) {
  std::string name = kFoundModsProfileName;
  // The bare name is tried first, so numbering starts at 2; with that and " 2" taken, the result
  // ends in " 3".
  for (int n = 2; profile_name_taken(state, name); ++n) name = std::string(kFoundModsProfileName) + " " + std::to_string(n);
  return name;
}

bool holds_entries_of_its_own(const fs::path& game_mods) {
  std::error_code ec;
  // A folder that is missing or cannot be read ends the loop at once and counts as holding
  // nothing.
  for (fs::directory_iterator it(game_mods, ec), end; !ec && it != end; it.increment(ec))
    if (!is_not_the_players(it->path().filename().native())) return true;
  return false;
}

Result<std::string> keep_found_mods(const fs::path& data_dir, AppState& state, const fs::path& game_mods) {
  auto id = new_uuid_v4();
  if (!id) return fail(id.error());
  if (auto recorded = write_change_record(data_dir, ProfileCreationRecord{*id}); !recorded) return fail(recorded.error());
  const fs::path profile_mods = mods_dir_for_profile_in(data_dir, *id);
  if (auto copied = copy_dir_all_except(game_mods, profile_mods, is_not_the_players); !copied) {
    // The folder goes before its record, so a crash between the two still leaves the record naming
    // it.
    remove_tree_quietly(profile_dir_in(data_dir, *id));
    (void)remove_change_record(data_dir);
    return fail("Could not keep the mods found in the game folder: " + copied.error());
  }
  stop_here_if_asked("found-mods-copied");
  const std::string name = found_mods_profile_name(state);
  state.profiles.push_back(Profile{*id, name, {}});
  if (auto saved = save_state_to(state, data_dir); !saved) {
    // The caller's state must not keep a profile whose folder is about to be removed.
    state.profiles.pop_back();
    remove_tree_quietly(profile_dir_in(data_dir, *id));
    (void)remove_change_record(data_dir);
    return fail(saved.error());
  }
  stop_here_if_asked("found-mods-kept");
  (void)remove_change_record(data_dir);
  return name;
}

}  // namespace wrenfold
