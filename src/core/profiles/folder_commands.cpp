/*
 * Answers where the Mods folder of the game or of one profile lies, as text. A missing game is an
 * empty answer, not an error; failing to create a folder is an error.
 */
#include "core/profiles/folder_commands.hpp"

#include "base/fs_util.hpp"
#include "base/text_utf8.hpp"
#include "core/store/paths.hpp"

namespace wrenfold {

std::optional<std::string> get_stardew_mods_dir(const Places& places) {
  auto game = stardew_default_install_path(places);
  if (!game) return std::nullopt;
  return to_utf8_lossy((*game / "Mods").native());
}

Result<std::optional<std::string>> get_game_mods_dir(const Places& places) {
  auto game = stardew_default_install_path(places);
  if (!game) return std::optional<std::string>{};
  const fs::path mods = *game / "Mods";
  if (auto created = create_dir_all(mods); !created) return fail(created.error());
  // Tested after the folder was made, so an empty answer here still leaves the folder on disk.
  if (!is_valid_utf8(mods.native())) return std::optional<std::string>{};
  return std::optional<std::string>(mods.native());
}

Result<std::string> get_profile_mods_dir(const Places& places, std::string_view profile_id) {
  // The id becomes part of a path that is then created, so it is checked first.
  if (auto id_ok = check_profile_id(profile_id); !id_ok) return fail(id_ok.error());
  const fs::path mods = mods_dir_for_profile_in(places.data_dir, profile_id);
  if (auto created = create_dir_all(mods); !created) return fail(created.error());
  if (!is_valid_utf8(mods.native())) return fail("Invalid path encoding");
  return mods.native();
}

}  // namespace wrenfold
