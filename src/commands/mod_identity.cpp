#include "mod_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fs_util.hpp"
#include "os_error.hpp"
#include "paths.hpp"
#include "profile_commands.hpp"
#include "sha256.hpp"
#include "state_update.hpp"

namespace wrenfold {

namespace {

constexpr std::size_t kHashPieceBytes = 65536;

// Removes whatever is at `path`: a folder (links followed when testing) with all it holds, or a file.
Status remove_entry(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};  // nothing there
  if (S_ISDIR(info.st_mode)) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
  }
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

}  // namespace

Result<std::string> compute_hash_of_path(const fs::path& path) {
  Sha256 digest;
  auto read = read_file_in_pieces(path, kHashPieceBytes, [&](std::string_view piece) { digest.update(piece); });
  if (!read) return fail(read.error());
  return digest.hex_digest();
}

Result<std::string> compute_file_hash(std::string_view path) { return compute_hash_of_path(fs::path(std::string(path))); }

bool is_mod_file_present(std::string_view profile_id, std::string_view file_name, std::string_view expected_hash) {
  if (!is_plain_component(file_name) || !is_plain_component(profile_id)) return false;
  const fs::path path = mods_dir_for_profile_in(app_data_dir(), profile_id) / std::string(file_name);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  auto digest = compute_hash_of_path(path);
  return digest && *digest == expected_hash;
}

Result<AppState> remove_mod_impl(std::string_view profile_id, std::string_view mod_hash) {
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());
  const fs::path data = app_data_dir();
  return update_state(data, [&](AppState& state) -> Status {
    Profile* profile = find_profile(state, profile_id);
    if (!profile) return fail(profile_not_found_text(profile_id));
    auto found = std::find_if(profile->mods.begin(), profile->mods.end(), [&](const ModRef& m) { return m.hash == mod_hash; });
    if (found == profile->mods.end()) return {};  // an unknown mod is no error
    const std::string file_name = found->file_name;
    profile->mods.erase(found);
    if (!is_plain_component(file_name)) return {};  // never build a path from such a name

    if (auto removed = remove_entry(mods_dir_for_profile_in(data, profile_id) / file_name); !removed) return removed;
    if (state.active_profile_id != profile_id) return {};
    auto game = stardew_default_install_path();
    if (!game) return {};
    return remove_entry(*game / "Mods" / file_name);
  });
}

Result<AppState> remove_mod_from_profile(std::string_view profile_id, std::string_view mod_hash) { return remove_mod_impl(profile_id, mod_hash); }

}  // namespace wrenfold
