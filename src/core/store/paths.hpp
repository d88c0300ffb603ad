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

/** Fails with a text naming the id when it is not a single path component. */
Status check_profile_id(std::string_view profile_id);
/** Fails with a text naming the file name when it is not a single path component. */
Status check_mod_file_name(std::string_view file_name);

}  // namespace wrenfold
