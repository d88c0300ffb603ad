#pragma once
// Paths inside the data folder, and the rules for names that become one path component.
// Where the data folder and the game are: places.hpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

/** HOME when set and non-empty, else the user database's entry, else nothing. */
std::optional<fs::path> home_dir();

/** data/profiles/<id>/Mods: pure path arithmetic. */
fs::path mods_dir_for_profile_in(const fs::path& data_dir, std::string_view profile_id);
/** data/profiles/<id>. */
fs::path profile_dir_in(const fs::path& data_dir, std::string_view profile_id);

/** A name usable as exactly one path component: not empty, not "." or "..", no "/" and no NUL. */
bool is_plain_component(std::string_view name);

/**
 * A name the app gives its own entries while it works (leftovers.hpp): a partial download, an
 * extraction, a copy into the game or an activation in progress, a mod being removed. Such entries
 * are left out of the game's copy and cleaned away, so no mod may carry one of these names.
 */
bool is_reserved_name(std::string_view name);
/** A name a mod's file or folder may have: one path component that is not reserved. */
bool is_mod_file_name(std::string_view name);

/** Fails with a text naming the id when it is not a single path component. */
Status check_profile_id(std::string_view profile_id);
/** Fails with a text naming the file name when it is not a usable mod file name (is_mod_file_name). */
Status check_mod_file_name(std::string_view file_name);

}  // namespace wrenfold
