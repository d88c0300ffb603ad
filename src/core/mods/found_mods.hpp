#pragma once
// The first activation keeps a Mods folder the app did not make: its entries become a profile of
// their own before the chosen profile is copied in.
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "core/model/records.hpp"

namespace wrenfold {

inline constexpr const char* kFoundModsProfileName = "Mods found in the game folder";

/** kFoundModsProfileName, or with " 2", " 3"… appended when a profile has that name. */
std::string found_mods_profile_name(const AppState& state);

/** True when the game's Mods folder holds an entry of its own: anything but the app's temporary entries and ".DS_Store". */
bool holds_entries_of_its_own(const std::filesystem::path& game_mods);

/**
 * Copies the game's Mods folder (without the app's temporary entries) into a new profile, adds the
 * profile to `state` and saves the state, the active profile unchanged. The mod list stays empty:
 * what the player put there by hand is not a catalogue mod. The profile's creation is recorded
 * (change_record.hpp), so a kill before the save leaves no folder behind.
 */
Result<std::string> keep_found_mods(const std::filesystem::path& data_dir, AppState& state, const std::filesystem::path& game_mods);

}  // namespace wrenfold
