#pragma once
// Every name a change gives to what it leaves behind while it runs, and the rules that tell such
// leftovers from the player's own entries. A command killed part-way leaves them; recovery and the
// next command of the same kind remove or finish them, and the game's copy of a profile never
// includes them.
#include <filesystem>
#include <string_view>

namespace wrenfold {

/** A download streaming into a profile's Mods folder: "<prefix><random>.part". */
inline constexpr std::string_view kPartialDownloadPrefix = ".wrenfold-download-";
/** An archive being unpacked, in the profile's Mods folder, before it takes its final name. */
inline constexpr std::string_view kExtractionStagingPrefix = ".wrenfold-extract-";
/** An activation's copy of a profile, in the game folder beside Mods, before the swap. */
inline constexpr std::string_view kActivationStagingPrefix = ".Mods.staging-";
/** A mod's entry while it is being removed, in its profile's folder (beside Mods, so nothing that reads Mods meets it). */
inline constexpr std::string_view kSetAsideRemovalPrefix = ".removing-";
/** A profile's folder while the profile is being deleted, directly in the data folder. */
inline constexpr std::string_view kSetAsideProfilePrefix = ".deleting-profile-";
/**
 * A mod's copy being made for the game, in the game's Mods folder (so that moving it into place is a
 * rename), before it takes its place there. Hidden, and only there while a mirror runs.
 */
inline constexpr std::string_view kMirrorStagingPrefix = ".wrenfold-mirror-";

/**
 * Files carried back from the game's Mods folder into a profile, in the profile's folder (beside
 * Mods, so nothing that reads Mods meets them), until each is renamed into place.
 */
inline constexpr std::string_view kCarryBackStagingPrefix = ".wrenfold-carry-";

bool is_partial_download_name(std::string_view name);
bool is_extraction_staging_name(std::string_view name);
bool is_activation_staging_name(std::string_view name);
bool is_mirror_staging_name(std::string_view name);
bool is_carry_back_staging_name(std::string_view name);

/** Entries of a profile's Mods folder that are not mods and stay out of the game's copy. */
bool is_left_out_of_game_copy(std::string_view name);

/**
 * Call with the state lock held. Removes the temporary files of downloads that ended without
 * finishing (a process killed mid-stream) from every profile's Mods folder. A download in progress
 * holds a lock on its file until the file has its final name, so only files nobody holds go, and
 * only when unchanged for a minute (the lock is taken just after the file is made).
 */
void remove_abandoned_downloads(const std::filesystem::path& data_dir);

}  // namespace wrenfold
