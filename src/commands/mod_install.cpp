/*
 * Puts a mod's bytes into a profile's Mods folder, unpacks archives, lists the mod in the state
 * and, when that profile is active, copies it into the game. An install does all of this inside
 * one update_state call, so the state lock covers both the files and the record, and the state is
 * not saved when a step fails. Registering a mod only adds its record and touches no files.
 */
#include "mod_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "copy_dir.hpp"
#include "fs_util.hpp"
#include "os_error.hpp"
#include "paths.hpp"
#include "profile_commands.hpp"
#include "state_update.hpp"
#include "zip_extract.hpp"

namespace wrenfold {

namespace {

// The hash alone decides whether a mod is already listed; a different file name does not make it a
// new one.
bool has_mod_with_hash(const Profile& profile, std::string_view hash) {
  return std::any_of(profile.mods.begin(), profile.mods.end(), [&](const ModRef& m) { return m.hash == hash; });
}

// Copies the profile's entry for the mod into the game's Mods folder; no game means nothing to do.
Status mirror_into_game(const fs::path& profile_mods, const std::string& file_name) {
  auto game = stardew_default_install_path();
  if (!game) return {};
  const fs::path game_mods = *game / "Mods";
  if (auto made = create_dir_all(game_mods); !made) return made;
  const fs::path source = profile_mods / file_name;
  const fs::path target = game_mods / file_name;
  struct stat info {};
  // stat follows links, so a link to a folder is copied as a folder. When stat fails, the file
  // copy below is tried.
  if (::stat(source.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return copy_dir_all(source, target);
  return copy_file_keeping_mode(source, target);
}

}  // namespace

bool is_archive_name(std::string_view file_name) {
  if (file_name.size() < 4) return false;
  std::string tail(file_name.substr(file_name.size() - 4));
  // Lowering the case makes "Pack.ZIP" match too. The unsigned char parameter matters because
  // tolower is undefined for negative values.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".zip";
}

// Keeps the extension: "Pack.zip" gives "Pack.zip_extracted".
std::string extracted_folder_name(std::string_view archive_name) { return std::string(archive_name) + "_extracted"; }

// The caller supplies the opener, so the same steps serve an archive held in memory or one read
// from disk. Returns the folder's name, not its path, ready to be stored as a mod's file name.
Result<std::string> unpack_archive_in(const fs::path& mods_dir, std::string_view archive_name,
                                      const std::function<Result<ZipArchive>()>& open_archive) {
  const std::string folder_name = extracted_folder_name(archive_name);
  const fs::path folder = mods_dir / folder_name;
  if (auto made = create_dir_all(folder); !made) return fail(made.error());
  auto archive = open_archive();
  if (!archive) return fail(archive.error());
  if (auto extracted = extract_zip_from_reader(*archive, folder); !extracted) return fail(extracted.error());
  // The archive goes only after extraction has succeeded; an earlier failure returns with it still
  // in place.
  if (::unlink((mods_dir / std::string(archive_name)).c_str()) != 0) return fail(last_os_error());
  return folder_name;
}

// Changes the state in memory only, so it belongs inside an update_state change, with the mod's
// files already in the profile's Mods folder. A hash already listed is not added twice, but an
// active profile's files are still copied into the game.
Status record_mod(AppState& state, const fs::path& data_dir, std::string_view profile_id, const ModRef& mod) {
  Profile* profile = find_profile(state, profile_id);
  if (!profile) return fail(profile_not_found_text(profile_id));
  if (!has_mod_with_hash(*profile, mod.hash)) profile->mods.push_back(mod);
  if (state.active_profile_id != profile_id) return {};
  return mirror_into_game(mods_dir_for_profile_in(data_dir, profile_id), mod.file_name);
}

Result<AppState> install_mod_impl(std::string_view profile_id, std::string_view file_name, std::string_view bytes, const ModRef& mod_ref) {
  if (auto ok = check_mod_file_name(file_name); !ok) return fail(ok.error());
  const bool archive = is_archive_name(file_name);
  // For an archive this name is not checked because the unpacked folder's name replaces it below.
  // For a plain file it is recorded and used to build the paths for the game copy.
  if (!archive)
    if (auto ok = check_mod_file_name(mod_ref.file_name); !ok) return fail(ok.error());
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());

  const fs::path data = app_data_dir();
  const fs::path mods = mods_dir_for_profile_in(data, profile_id);
  // The files are placed under the state lock too, so an activation never copies a half-placed mod.
  return update_state(data, [&](AppState& state) -> Status {
    if (auto made = create_dir_all(mods); !made) return made;
    if (auto written = write_file(mods / std::string(file_name), bytes); !written) return written;
    ModRef mod = mod_ref;
    if (archive) {
      // The archive reads straight from the caller's bytes, which stay valid until update_state
      // returns.
      auto folder = unpack_archive_in(mods, file_name, [&] { return ZipArchive::open_memory(bytes); });
      if (!folder) return fail(folder.error());
      // From here the record names the unpacked folder, so that folder is what gets copied into
      // the game.
      mod.file_name = *folder;
    }
    return record_mod(state, data, profile_id, mod);
  });
}

Result<AppState> install_mod_to_profile(std::string_view profile_id, std::string_view file_name, const std::vector<std::uint8_t>& mod_bytes,
                                        const ModRef& mod_ref) {
  const std::string_view bytes(reinterpret_cast<const char*>(mod_bytes.data()), mod_bytes.size());
  return install_mod_impl(profile_id, file_name, bytes, mod_ref);
}

Result<AppState> register_mod_with_profile(std::string_view profile_id, const ModRef& mod_ref) {
  return update_state(app_data_dir(), [&](AppState& state) -> Status {
    Profile* profile = find_profile(state, profile_id);
    if (!profile) return fail(profile_not_found_text(profile_id));
    if (!has_mod_with_hash(*profile, mod_ref.hash)) profile->mods.push_back(mod_ref);
    return {};
  });
}

}  // namespace wrenfold
