#pragma once
// Mods are known by the SHA-256 digest of their file: the digest itself, and the presence test the
// import runs before downloading again.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/** SHA-256 of the file's bytes as 64 lower-case hex characters; a folder fails like a read error. */
Result<std::string> compute_hash_of_path(const std::filesystem::path& path);
Result<std::string> compute_file_hash(std::string_view path);

/** Whether Mods/<file_name> of the profile is a readable file with exactly that digest. */
bool is_mod_file_present(const Places& places, std::string_view profile_id, std::string_view file_name, std::string_view expected_hash);

}  // namespace wrenfold
