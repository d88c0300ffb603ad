#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/** game/Mods as text (invalid UTF-8 replaced), or null without a game; creates nothing. */
std::optional<std::string> get_stardew_mods_dir(const Places& places);
/** Creates game/Mods and returns it, or null without a game or when the path is not UTF-8. */
Result<std::optional<std::string>> get_game_mods_dir(const Places& places);
/** Creates the profile's Mods folder (whether or not the profile exists) and returns it. */
Result<std::string> get_profile_mods_dir(const Places& places, std::string_view profile_id);

}  // namespace wrenfold
