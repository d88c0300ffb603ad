#pragma once
// Placing a mod into a profile: the file (or the folder its archive unpacks to), the ModRef in the
// state, and the copy in the game's Mods folder when the profile is active.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/archive/zip_archive.hpp"
#include "core/model/records.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/**
 * Unpacks Mods/<archive_name> from `bytes` straight into Mods/<archive_name>_extracted and deletes
 * the archive; a failure leaves the archive and whatever was extracted, for the player to inspect
 * (except what an archive past the extraction limits wrote: zip_extract.hpp takes that back).
 */
Result<std::string> unpack_archive_keeping_failures(const std::filesystem::path& mods_dir, std::string_view archive_name, std::string_view bytes);

/** A name counts as an archive when, lower-cased, it ends in ".zip". */
bool is_archive_name(std::string_view file_name);
/** "{archive_name}_extracted": the folder an archive unpacks into. */
std::string extracted_folder_name(std::string_view archive_name);

/**
 * Unpacks Mods/<archive_name> into a hidden staging folder in Mods, renames it to
 * Mods/<archive_name>_extracted only once extraction succeeded (replacing an earlier copy of that
 * name), and deletes the archive file. Returns the folder's name, which becomes the mod's file_name.
 * On failure the staging folder and the archive are removed: nothing of the mod stays. Call under
 * the state lock (staging folders of dead commands are removed here).
 */
Result<std::string> unpack_archive_in(const std::filesystem::path& mods_dir, std::string_view archive_name,
                                      const std::function<Result<ZipArchive>()>& open_archive);

/**
 * Copies `source` (a file, or a folder with everything in it) to Mods/<final_name> through a hidden
 * staging entry, replacing an earlier entry of that name only once the copy is complete. On failure
 * nothing of the copy stays. Call under the state lock.
 */
Status place_copy_in(const std::filesystem::path& mods_dir, const std::filesystem::path& source, const std::string& final_name);

/**
 * Before a mod's file is placed in the profile's Mods folder: records (change_record.hpp) that the
 * entry `placed_name` — and, for an archive, its extracted folder — is being placed, so that if this
 * process dies before the state is saved the next command removes what it left unlisted, or, when
 * the state lists it and the profile is active, copies it into the game's Mods folder. Runs inside
 * a state update.
 */
Status record_placement_ahead(const Places& places, std::string_view profile_id, std::string_view placed_name);

/**
 * Records `mod` in the profile unless a mod with its hash is listed, then copies Mods/<file_name>
 * into the game's Mods folder when the profile is active and the game is there. When that copy
 * fails, the game's Mods folder stays as it was and `placed_entry`, the entry the command put into
 * the profile's Mods folder, is removed again unless the profile already listed an entry of that
 * name; the failure is returned, so the state is not saved. Runs inside a state update.
 */
Status record_mod(AppState& state, const Places& places, std::string_view profile_id, const ModRef& mod, std::string_view placed_entry);

Result<AppState> install_mod_to_profile(const Places& places, std::string_view profile_id, std::string_view file_name, const std::vector<std::uint8_t>& mod_bytes,
                                        const ModRef& mod_ref);

/** Records the ModRef without any file. */
Result<AppState> register_mod_with_profile(const Places& places, std::string_view profile_id, const ModRef& mod_ref);

}  // namespace wrenfold
