#include "mod_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "change_record.hpp"
#include "fs_util.hpp"
#include "os_error.hpp"
#include "paths.hpp"
#include "profile_commands.hpp"
#include "sha256.hpp"
#include "state_update.hpp"
#include "test_hooks.hpp"
#include "uuid.hpp"

namespace wrenfold {

namespace {

constexpr std::size_t kHashPieceBytes = 65536;
// A mod's entry while it is being removed, in its profile's folder (beside Mods, so that nothing
// that reads the Mods folder meets it).
constexpr std::string_view kRemovedModPrefix = ".removing-";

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
  // The entry is moved aside, not deleted, until the state without the mod is saved: a command
  // killed before that leaves the mod whole (recovery.hpp puts the entry back).
  std::optional<fs::path> set_aside;
  return update_state(
      data,
      [&](AppState& state) -> Status {
        Profile* profile = find_profile(state, profile_id);
        if (!profile) return fail(profile_not_found_text(profile_id));
        auto found = std::find_if(profile->mods.begin(), profile->mods.end(), [&](const ModRef& m) { return m.hash == mod_hash; });
        if (found == profile->mods.end()) return {};  // an unknown mod is no error
        const std::string file_name = found->file_name;
        profile->mods.erase(found);
        if (!is_plain_component(file_name)) return {};  // never build a path from such a name

        std::optional<fs::path> game_mods;
        if (state.active_profile_id == profile_id) {
          if (auto game = stardew_default_install_path()) game_mods = *game / "Mods";
        }
        auto suffix = random_hex(8);
        if (!suffix) return fail(suffix.error());
        const fs::path entry = mods_dir_for_profile_in(data, profile_id) / file_name;
        const fs::path aside = profile_dir_in(data, profile_id) / (std::string(kRemovedModPrefix) + *suffix);
        if (auto recorded = write_change_record(data, RemovalRecord{std::string(profile_id), file_name, aside, game_mods}); !recorded)
          return recorded;
        if (entry_exists(entry)) {
          if (::rename(entry.c_str(), aside.c_str()) != 0) return fail(last_os_error());
          set_aside = aside;
        }
        stop_here_if_asked("mod-set-aside");
        if (!game_mods) return {};
        if (auto removed = remove_entry(*game_mods / file_name); !removed) {
          if (set_aside) ::rename(aside.c_str(), entry.c_str());  // the mod stays: its files come back
          set_aside.reset();
          return removed;
        }
        stop_here_if_asked("mod-unmirrored");
        return {};
      },
      [&] {
        if (set_aside) remove_tree_quietly(*set_aside);
      });
}

Result<AppState> remove_mod_from_profile(std::string_view profile_id, std::string_view mod_hash) { return remove_mod_impl(profile_id, mod_hash); }

}  // namespace wrenfold
