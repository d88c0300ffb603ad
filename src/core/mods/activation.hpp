#pragma once
// Making a profile the active one: the game's Mods folder becomes a copy of the profile's.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/**
 * Activates the profile. The copy is built in a staging folder beside the game's Mods folder and
 * swapped in by two renames only once it is complete, so the game never sees a half copy: a
 * failed copy leaves Mods as it was, and a failed rename puts back what was there. The state is
 * saved right after the swap and before the backup ("Mods.bak") is removed. The whole activation is
 * recorded in the data folder first (change_record.hpp), so one that dies part-way is undone or
 * finished by the next command (recovery.hpp). The copy is not waited for to reach the disk: the
 * record stays after a successful activation, and the next command syncs the copy and removes it.
 */
Result<AppState> switch_profile(const Places& places, std::string_view profile_id);

// "No game", as switch_profile words it; the SMAPI commands word the same finding their own way
// (kSmapiGameNotFound in smapi_install.hpp). Both reach the player and scripts as they stand.
inline constexpr const char* kGameNotFoundText = "Could not find Stardew Valley installation. Please ensure the game is installed.";

}  // namespace wrenfold
