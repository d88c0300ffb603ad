#include "core/mods/mod_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "base/copy_dir.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/uuid.hpp"
#include "core/archive/zip_extract.hpp"
#include "core/store/change_record.hpp"
#include "core/store/crash_points.hpp"
#include "core/store/game_mirror.hpp"
#include "core/store/leftovers.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_update.hpp"

namespace wrenfold {

namespace {

bool has_mod_with_hash(const Profile& profile, std::string_view hash) {
  return std::any_of(profile.mods.begin(), profile.mods.end(), [&](const ModRef& m) { return m.hash == hash; });
}


// Copies the profile's entry for the mod into the game's Mods folder; no game means nothing to do.
// record_placement_ahead has recorded the copy, so one cut short is made again by the next command. A
// copy that fails leaves the game's Mods folder as it was (game_mirror.hpp).
Status mirror_into_game(const Places& places, std::string_view profile_id, const std::string& file_name) {
  auto game = stardew_default_install_path(places);
  if (!game) return {};
  Status copied = mirror_entry_into_game(mods_dir_for_profile_in(places.data_dir, profile_id), *game / "Mods", file_name, MirrorMode::merge);
  if (copied) stop_here_if_asked("mod-mirrored");
  return copied;
}

// Extraction folders left by a command that died mid-extraction. They are only made under the
// state lock, so none of them belongs to a running command.
void remove_stale_extractions(const fs::path& mods_dir) { remove_entries_named(mods_dir, is_extraction_staging_name); }

// A new, empty, hidden folder in the profile's Mods folder, for an extraction or a replaced copy.
Result<fs::path> make_hidden_folder(const fs::path& mods_dir) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto suffix = random_hex(8);
    if (!suffix) return fail(suffix.error());
    fs::path folder = mods_dir / (std::string(kExtractionStagingPrefix) + *suffix);
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST) return fail(last_os_error());
  }
  return fail(os_error_text(EEXIST));
}

// Moves the finished extraction to its final name. A folder of that name (an earlier copy of the
// mod) is set aside first and removed after, so the new copy replaces it in one rename.
Status move_into_place(const fs::path& staging, const fs::path& final_folder, const fs::path& mods_dir) {
  std::optional<fs::path> previous;
  if (entry_exists(final_folder)) {
    auto aside = make_hidden_folder(mods_dir);
    if (!aside) return fail(aside.error());
    if (::rename(final_folder.c_str(), aside->c_str()) != 0) {
      std::string error = last_os_error();
      remove_tree_quietly(*aside);
      return fail(error);
    }
    previous = *aside;
  }
  if (::rename(staging.c_str(), final_folder.c_str()) != 0) {
    std::string error = last_os_error();
    if (previous) ::rename(previous->c_str(), final_folder.c_str());
    return fail(error);
  }
  if (previous) remove_tree_quietly(*previous);
  return {};
}

}  // namespace

bool is_archive_name(std::string_view file_name) {
  if (file_name.size() < 4) return false;
  std::string tail(file_name.substr(file_name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".zip";
}

std::string extracted_folder_name(std::string_view archive_name) { return std::string(archive_name) + "_extracted"; }

Result<std::string> unpack_archive_in(const fs::path& mods_dir, std::string_view archive_name,
                                      const std::function<Result<ZipArchive>()>& open_archive) {
  const std::string folder_name = extracted_folder_name(archive_name);
  const fs::path archive_file = mods_dir / std::string(archive_name);
  remove_stale_extractions(mods_dir);
  auto staging = make_hidden_folder(mods_dir);
  if (!staging) return fail(staging.error());
  auto give_up = [&](std::string error) -> Result<std::string> {
    remove_tree_quietly(*staging);
    ::unlink(archive_file.c_str());
    return fail(std::move(error));
  };
  auto archive = open_archive();
  if (!archive) return give_up(archive.error());
  if (auto extracted = extract_zip_from_reader(*archive, *staging); !extracted) return give_up(extracted.error());
  stop_here_if_asked("mod-extracted");
  if (auto placed = move_into_place(*staging, mods_dir / folder_name, mods_dir); !placed) return give_up(placed.error());
  if (::unlink(archive_file.c_str()) != 0) return fail(last_os_error());
  return folder_name;
}

Status place_copy_in(const fs::path& mods_dir, const fs::path& source, const std::string& final_name) {
  remove_stale_extractions(mods_dir);
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return fail(last_os_error());
  auto staging = make_hidden_folder(mods_dir);
  if (!staging) return fail(staging.error());
  Status copied;
  if (S_ISDIR(info.st_mode)) {
    copied = copy_dir_all(source, *staging);
  } else {
    // A file takes the staging name itself.
    ::rmdir(staging->c_str());
    copied = copy_file_keeping_mode(source, *staging);
  }
  if (copied) copied = move_into_place(*staging, mods_dir / final_name, mods_dir);
  if (!copied) remove_tree_quietly(*staging);
  return copied;
}

Result<std::string> unpack_archive_keeping_failures(const fs::path& mods_dir, std::string_view archive_name, std::string_view bytes) {
  const std::string folder_name = extracted_folder_name(archive_name);
  const fs::path folder = mods_dir / folder_name;
  if (auto made = create_dir_all(folder); !made) return fail(made.error());
  auto archive = ZipArchive::open_memory(bytes);
  if (!archive) return fail(archive.error());
  if (auto extracted = extract_zip_from_reader(*archive, folder); !extracted) return fail(extracted.error());
  if (::unlink((mods_dir / std::string(archive_name)).c_str()) != 0) return fail(last_os_error());
  return folder_name;
}

Status record_placement_ahead(const Places& places, std::string_view profile_id, std::string_view placed_name) {
  std::optional<fs::path> game_mods;
  if (auto game = stardew_default_install_path(places)) game_mods = *game / "Mods";
  std::vector<std::string> entries{std::string(placed_name)};
  if (is_archive_name(placed_name)) entries.push_back(extracted_folder_name(placed_name));
  return write_change_record(places.data_dir, MirrorRecord{std::string(profile_id), std::move(game_mods), std::move(entries)});
}

Status record_mod(AppState& state, const Places& places, std::string_view profile_id, const ModRef& mod, std::string_view placed_entry) {
  Profile* profile = find_profile(state, profile_id);
  if (!profile) return fail(profile_not_found_text(profile_id));
  const bool placed_was_listed = std::any_of(profile->mods.begin(), profile->mods.end(), [&](const ModRef& m) { return m.file_name == placed_entry; });
  if (!has_mod_with_hash(*profile, mod.hash)) profile->mods.push_back(mod);
  if (state.active_profile_id != profile_id) return {};
  Status mirrored = mirror_into_game(places, profile_id, mod.file_name);
  // The state is not saved after a failure, so a new entry must not stay in the profile unlisted.
  if (!mirrored && !placed_was_listed && is_plain_component(placed_entry))
    remove_tree_quietly(mods_dir_for_profile_in(places.data_dir, profile_id) / std::string(placed_entry));
  return mirrored;
}

namespace {

// Writes the file into the profile, unpacks it when it is an archive, and records it.
Result<AppState> install_mod_impl(const Places& places, std::string_view profile_id, std::string_view file_name, std::string_view bytes,
                                  const ModRef& mod_ref) {
  if (auto ok = check_mod_file_name(file_name); !ok) return fail(ok.error());
  const bool archive = is_archive_name(file_name);
  if (!archive)
    if (auto ok = check_mod_file_name(mod_ref.file_name); !ok) return fail(ok.error());
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());

  const fs::path mods = mods_dir_for_profile_in(places.data_dir, profile_id);
  // The files are placed under the state lock too, so an activation never copies a half-placed mod.
  return update_state(places.data_dir, [&](AppState& state) -> Status {
    if (auto recorded = record_placement_ahead(places, profile_id, file_name); !recorded) return recorded;
    if (auto made = create_dir_all(mods); !made) return made;
    if (auto written = write_file(mods / std::string(file_name), bytes); !written) return written;
    stop_here_if_asked("mod-written");
    ModRef mod = mod_ref;
    std::string placed(file_name);
    if (archive) {
      // Unlike a download, an install keeps what a failed extraction leaves (the archive and what
      // was extracted), for the player to look at.
      auto folder = unpack_archive_keeping_failures(mods, file_name, bytes);
      if (!folder) return fail(folder.error());
      mod.file_name = *folder;
      placed = *folder;
    }
    return record_mod(state, places, profile_id, mod, placed);
  });
}

}  // namespace

Result<AppState> install_mod_to_profile(const Places& places, std::string_view profile_id, std::string_view file_name,
                                        const std::vector<std::uint8_t>& mod_bytes, const ModRef& mod_ref) {
  return install_mod_impl(places, profile_id, file_name, std::string_view(reinterpret_cast<const char*>(mod_bytes.data()), mod_bytes.size()),
                          mod_ref);
}

Result<AppState> register_mod_with_profile(const Places& places, std::string_view profile_id, const ModRef& mod_ref) {
  return update_state(places.data_dir, [&](AppState& state) -> Status {
    Profile* profile = find_profile(state, profile_id);
    if (!profile) return fail(profile_not_found_text(profile_id));
    if (!has_mod_with_hash(*profile, mod_ref.hash)) profile->mods.push_back(mod_ref);
    return {};
  });
}

}  // namespace wrenfold
