#pragma once
// Before an activation replaces the game's Mods folder: what the game and the player changed in
// it since the active profile was copied there goes back into that profile.
#include <filesystem>

#include "base/result.hpp"

namespace wrenfold {

/**
 * Copies into `profile_dir`/Mods every regular file of `game_mods` that the profile lacks, or that
 * is newer there and differs from the profile's. A file whose size and modification time match is
 * taken as unchanged (small ones are still compared byte for byte); a file the game deleted stays in
 * the profile. Links, the app's own temporary entries, and places where the profile holds a folder
 * or a link are left alone. Files are staged in the profile's folder, made durable, and then each
 * renamed into place, so a kill leaves every file old or new, never half of one (the staging folder
 * it may leave is named by kCarryBackStagingPrefix, leftovers.hpp).
 */
Status carry_back_game_changes(const std::filesystem::path& game_mods, const std::filesystem::path& profile_dir);

}  // namespace wrenfold
