#include "core/profiles/profile_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/text_utf8.hpp"
#include "base/uuid.hpp"
#include "core/model/json_rules.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_transaction.hpp"
#include "core/store/state_store.hpp"
#include "core/store/state_update.hpp"

namespace wrenfold {

namespace {

bool name_taken(const AppState& state, std::string_view name) {
  return std::any_of(state.profiles.begin(), state.profiles.end(), [&](const Profile& p) { return p.name == name; });
}

// Names are shown in lists and menus; anything longer is no name but a mistake or an attack.
constexpr std::size_t kMaxProfileNameChars = 1000;

Status check_profile_name(std::string_view name) {
  // Characters when the name is UTF-8; for other bytes the count is a rough bound, which is enough here.
  if (count_code_points(name) > kMaxProfileNameChars) return fail("Profile name is too long (at most 1000 characters).");
  return {};
}

}  // namespace


std::string unclashed_import_name(const AppState& state, const std::string& name) {
  if (!name_taken(state, name)) return name;
  std::string candidate = name + " (Imported)";
  for (std::uint32_t n = 2; name_taken(state, candidate); ++n) {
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
    if (auto made = create_dir_all(mods_dir_for_profile_in(data, *id)); !made) return made;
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
  return update_state(data, [&](AppState& state) -> Status {
    const fs::path folder = profile_dir_in(data, profile_id);
    if (entry_exists(folder)) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      if (ec) return fail(os_error_text(ec));
    }
    std::erase_if(state.profiles, [&](const Profile& p) { return p.id == profile_id; });
    if (state.active_profile_id == profile_id) {
      state.active_profile_id = state.profiles.empty() ? std::nullopt : std::optional<std::string>(state.profiles.front().id);
    }
    return {};
  });
}

Result<std::string> export_profile_config(const Places& places, std::string_view profile_id) {
  const AppState state = load_settled_state(places.data_dir);
  const Profile* profile = find_profile(state, profile_id);
  if (!profile) return fail(profile_not_found_text(profile_id));
  return to_pretty_text(to_json(*profile));
}

Result<AppState> import_profile(const Places& places, std::string_view profile_json) {
  if (profile_json.size() > kMaxImportTextBytes) return fail("Profile import text is too large (over 16 MB).");
  auto parsed = parse_profile(profile_json);
  if (!parsed) return fail("Failed to parse profile configuration: " + parsed.error());
  if (auto ok = check_profile_name(parsed->name); !ok) return fail(ok.error());
  auto id = new_uuid_v4();
  if (!id) return fail(id.error());
  Profile profile = std::move(*parsed);
  profile.id = *id;
  const fs::path& data = places.data_dir;
  return update_state(data, [&](AppState& state) -> Status {
    profile.name = unclashed_import_name(state, profile.name);
    if (auto made = create_dir_all(mods_dir_for_profile_in(data, profile.id)); !made)
      return fail("Failed to create mods directory for profile: " + made.error());
    state.profiles.push_back(std::move(profile));
    return {};
  });
}

}  // namespace wrenfold
