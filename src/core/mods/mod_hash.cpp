/*
 * Digests files piece by piece, so memory use does not grow with file size, and tests a profile's
 * file against an expected digest.
 */
#include "core/mods/mod_hash.hpp"

#include <sys/stat.h>

#include "base/fs_util.hpp"
#include "base/sha256.hpp"
#include "core/store/paths.hpp"

namespace wrenfold {

namespace {
constexpr std::size_t kHashPieceBytes = 65536;
}  // namespace

Result<std::string> compute_hash_of_path(const fs::path& path) {
  Sha256 digest;
  auto read = read_file_in_pieces(path, kHashPieceBytes, [&](std::string_view piece) { digest.update(piece); });
  if (!read) return fail(read.error());
  return digest.hex_digest();
}

Result<std::string> compute_file_hash(std::string_view path) { return compute_hash_of_path(fs::path(std::string(path))); }

bool is_mod_file_present(const Places& places, std::string_view profile_id, std::string_view file_name, std::string_view expected_hash) {
  // Names are checked before they become part of a path; a refused one reads as absent, not as an
  // error.
  if (!is_mod_file_name(file_name) || !is_plain_component(profile_id)) return false;
  const fs::path path = mods_dir_for_profile_in(places.data_dir, profile_id) / std::string(file_name);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  auto digest = compute_hash_of_path(path);
  // A failed read also counts as absent. The comparison is exact, so an expected hash in upper
  // case does not match.
  return digest && *digest == expected_hash;
}

}  // namespace wrenfold
