#pragma once
// What a profile's Mods folder holds, entry by entry: the catalogue mods the state lists and the
// entries that came another way (added by hand in the game and carried back, installed from a file).
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

struct ProfileEntry {
  std::string file_name;
  /** Bytes of every file under the entry (links not followed); none for a listed mod whose entry is gone. */
  std::optional<std::uint64_t> size;
  /** The state's record when the entry is a catalogue mod. */
  std::optional<ModRef> mod;
};

/**
 * The top-level entries of the profile's Mods folder: the listed mods in the state's order, then
 * the other entries by name. Hidden entries (the app's own temporary files among them) are left out
 * unless the state lists them.
 */
Result<std::vector<ProfileEntry>> list_profile_contents(const Places& places, std::string_view profile_id);

nlohmann::ordered_json to_json(const ProfileEntry& entry);

/**
 * The profile's Mods folder, for showing it in the system's file manager: only a profile the state
 * lists, and only a folder that really lies under the data folder (a link that leads elsewhere is
 * refused). Makes the folder when it is missing.
 */
Result<std::filesystem::path> profile_folder_to_show(const Places& places, std::string_view profile_id);

}  // namespace wrenfold
