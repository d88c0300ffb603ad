#pragma once
// Taking a mod (or any entry of its Mods folder) out of a profile: its entry in the state, its files in the profile, and its copy in
// the game's Mods folder when the profile is active. Crash-safe: see the steps in mod_removal.cpp.
#include <string_view>

#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/** Drops the first ModRef with that hash and deletes its files in the profile (and the game when active). */
Result<AppState> remove_mod_from_profile(const Places& places, std::string_view profile_id, std::string_view mod_hash);

/**
 * Deletes the top-level entry `file_name` of the profile's Mods folder the same crash-safe way,
 * whether a catalogue mod (which then leaves the state too) or an entry that came another way
 * (added by hand in the game and carried back, installed from a file). Fails when the profile
 * holds nothing of that name.
 */
Result<AppState> remove_profile_entry(const Places& places, std::string_view profile_id, std::string_view file_name);

}  // namespace wrenfold
