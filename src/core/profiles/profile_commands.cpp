#include "core/profiles/profile_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/text_utf8.hpp"
#include "base/uuid.hpp"
#include "core/model/json_rules.hpp"
#include "core/store/change_record.hpp"
#include "core/store/crash_points.hpp"
#include "core/store/leftovers.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_transaction.hpp"
#include "core/store/state_store.hpp"
#include "core/store/state_update.hpp"

namespace wrenfold {

namespace {

// A mod given as a list of four empty strings takes 14 bytes of import text (with its comma) and 116
// in the state file, written as an object with its member names, indented: no import text grows
// more. Even an import of the largest size in that form takes under half of what the state file
// may hold; beyond that, save_state_to refuses the state.
static_assert(kMaxImportTextBytes * 116 / 14 < kStateFileMaxBytes / 2);

// Names are shown in lists and menus; anything longer is no name but a mistake or an attack.
constexpr std::size_t kMaxProfileNameChars = 1000;

Status check_profile_name(std::string_view name) {
  // Characters when the name is UTF-8; for other bytes the count is a rough bound, which is enough here.
  if (count_code_points(name) > kMaxProfileNameChars) return fail("Profile name is too long (at most 1000 characters).");
  return {};
}

// The folder of a profile the state does not list yet. The record has the next command remove it
// should this process die before the state that lists the profile is saved (update_state removes
// the record once it is).
Status make_profile_folder(const fs::path& data, const std::string& profile_id) {
  if (auto recorded = write_change_record(data, ProfileCreationRecord{profile_id}); !recorded) return recorded;
  if (auto made = create_dir_all(mods_dir_for_profile_in(data, profile_id)); !made) {
    remove_tree_quietly(profile_dir_in(data, profile_id));
    return made;
  }
  stop_here_if_asked("profile-folder-made");
  return {};
}

}  // namespace

bool profile_name_taken(const AppState& state, std::string_view name) {
  return std::any_of(state.profiles.begin(), state.profiles.end(), [&](const Profile& p) { return p.name == name; });
}

std::string unclashed_import_name(const AppState& state, const std::string& name) {
  if (!profile_name_taken(state, name)) return name;
  std::string candidate = name + " (Imported)";
  for (std::uint32_t n = 2; profile_name_taken(state, candidate); ++n) {
    candidate = name + " (Imported " + std::to_string(n) + ")";
    if (n == std::numeric_limits<std::uint32_t>::max()) break;
  }
  return candidate;
}

Result<AppState> create_profile(const Places& places, std::string_view name) {
  if (auto ok = check_profile_name(name); !ok) return fail(ok.error());
  auto id = new_uuid_v4();
  if (!id) return fail(id.error());
  const fs::path& data = places.data_dir;
  return update_state(data, [&](AppState& state) -> Status {
    if (auto made = make_profile_folder(data, *id); !made) return made;
    state.profiles.push_back(Profile{*id, std::string(name), {}});
    return {};
  });
}

Result<AppState> rename_profile(const Places& places, std::string_view profile_id, std::string_view new_name) {
  if (auto ok = check_profile_name(new_name); !ok) return fail(ok.error());
  return update_state(places.data_dir, [&](AppState& state) -> Status {
    Profile* profile = find_profile(state, profile_id);
    if (!profile) return fail(profile_not_found_text(profile_id));
    profile->name = std::string(new_name);
    return {};
  });
}

Result<AppState> delete_profile(const Places& places, std::string_view profile_id) {
  if (auto id_ok = check_profile_id(profile_id); !id_ok) return fail(id_ok.error());
  const fs::path& data = places.data_dir;
  // Not update_state: when the folder cannot be removed after the save, the profile is put back.
  auto locked = lock_settled_state(data);
  if (!locked) return fail(locked.error());
  const AppState before = locked->state;
  AppState& state = locked->state;
  std::erase_if(state.profiles, [&](const Profile& p) { return p.id == profile_id; });
  if (state.active_profile_id == profile_id) {
    state.active_profile_id = state.profiles.empty() ? std::nullopt : std::optional<std::string>(state.profiles.front().id);
  }
  const fs::path folder = profile_dir_in(data, profile_id);
  if (!entry_exists(folder)) {
    if (auto saved = save_state_to(state, data); !saved) return fail(saved.error());
    return state;
  }

  // The folder is moved aside, whole, until the state without the profile is saved, and only then
  // deleted: a command killed before the save leaves the profile listed with all its mods, one
  // killed after it leaves nothing of the profile (recovery.hpp finishes or undoes either).
  auto suffix = random_hex(8);
  if (!suffix) return fail(suffix.error());
  const fs::path aside = data / (std::string(kSetAsideProfilePrefix) + *suffix);
  if (auto recorded = write_change_record(data, ProfileDeletionRecord{std::string(profile_id), aside}); !recorded)
    return fail(recorded.error());
  stop_here_if_asked("profile-deletion-recorded");
  if (::rename(folder.c_str(), aside.c_str()) != 0) {
    std::string error = last_os_error();
    (void)remove_change_record(data);
    return fail(error);
  }
  stop_here_if_asked("profile-set-aside");
  if (auto saved = save_state_to(state, data); !saved) {
    // Should the folder not come back now, the record has the next command move it back.
    if (::rename(aside.c_str(), folder.c_str()) == 0) (void)remove_change_record(data);
    return fail(saved.error());
  }
  std::error_code ec;
  fs::remove_all(aside, ec);
  if (ec) {
    // Whatever could not be removed goes back under the profile's name and the profile stays
    // listed, as a deletion that fails leaves it. The state comes first: should the rename then
    // fail, the record has the next command move the folder back.
    const std::string error = os_error_text(ec);
    if (save_state_to(before, data) && ::rename(aside.c_str(), folder.c_str()) == 0) (void)remove_change_record(data);
    return fail(error);
  }
  stop_here_if_asked("profile-folder-removed");
  if (auto removed = remove_change_record(data); !removed) return fail(removed.error());
  return state;
}

Result<std::string> export_profile_config(const Places& places, std::string_view profile_id) {
  const AppState state = load_settled_state(places.data_dir);
  const Profile* profile = find_profile(state, profile_id);
  if (!profile) return fail(profile_not_found_text(profile_id));
  return to_pretty_text(to_json(*profile));
}

Result<AppState> import_profile(const Places& places, std::string_view profile_json) {
  if (profile_json.size() > kMaxImportTextBytes)
    return fail("Profile import text is too large (over " + std::to_string(kMaxImportTextBytes / kMiB) + " MB).");
  auto parsed = parse_profile(profile_json);
  if (!parsed) return fail("Failed to parse profile configuration: " + parsed.error());
  if (auto ok = check_profile_name(parsed->name); !ok) return fail(ok.error());
  auto id = new_uuid_v4();
  if (!id) return fail(id.error());
  Profile profile = std::move(*parsed);
  profile.id = *id;
  const fs::path& data = places.data_dir;
  auto imported = update_state(data, [&](AppState& state) -> Status {
    profile.name = unclashed_import_name(state, profile.name);
    if (auto made = make_profile_folder(data, *id); !made) return fail("Failed to create mods directory for profile: " + made.error());
    state.profiles.push_back(std::move(profile));
    return {};
  });
  // An import the state could not take (one that would make it too large to read back, above all)
  // leaves nothing: the folder under its new id was made for it alone.
  if (!imported) remove_tree_quietly(profile_dir_in(data, *id));
  return imported;
}

}  // namespace wrenfold
