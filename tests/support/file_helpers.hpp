#pragma once
// Folder helpers for the mod tests: where a profile's and the game's Mods folders are, a snapshot
// of a folder tree for comparison, entry names, and permission bits.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "temp_home.hpp"

namespace wrenfold::test {

namespace fs = std::filesystem;

/** data/profiles/<id>/Mods under the temporary HOME. */
fs::path profile_mods_in(const TempHome& home, const std::string& profile_id);
/** The game's Mods folder under the temporary HOME. */
fs::path game_mods_in(const TempHome& home);

/**
 * Every entry under `root` by relative path: a folder as "<dir>", a link as "-> target", a file as
 * its content. Two trees are equal exactly when their snapshots are.
 */
std::map<std::string, std::string> tree_snapshot(const fs::path& root);

/** The names of the folder's entries, sorted. */
std::vector<std::string> entry_names(const fs::path& folder);

/** The permission bits of the entry (links not followed). */
unsigned permission_bits(const fs::path& path);

}  // namespace wrenfold::test
