#pragma once
// Copying one entry of a profile's Mods folder into the game's Mods folder. The copy is made under a
// hidden name inside the game's Mods folder (the same file system as its place) and moved into
// place by renames only once it is complete, so a copy that fails part-way (a full disk, a file
// that cannot be read) leaves the game's Mods folder as it was.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace wrenfold {

enum class MirrorMode {
  merge,    // into a folder of that name already there: files of the same name are replaced, others stay
  replace,  // whatever is there under that name goes
};

/**
 * Copies <profile_mods>/<name> (a folder with everything in it, anything else as a file, links
 * followed) to <game_mods>/<name>, creating game_mods with its parents. On failure the game's Mods
 * folder is as it was, except after a clash of kinds while merging (a file where the copy has a
 * folder, or the other way round): what was moved in before the clash stays. Call under the state
 * lock: copies left by mirrors that were killed part-way are removed first.
 */
Status mirror_entry_into_game(const std::filesystem::path& profile_mods, const std::filesystem::path& game_mods, const std::string& name,
                              MirrorMode mode);

/** Removes what mirrors killed part-way left in the game's Mods folder. Call under the state lock. */
void remove_stale_mirror_staging(const std::filesystem::path& game_mods);

}  // namespace wrenfold
