#pragma once
// Creating, renaming, deleting, exporting and importing profiles. Each is one locked
// read-change-write of the state; none of them touches the game's Mods folder.
#include <string>
#include <string_view>

#include "base/bounded_read.hpp"
#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/**
 * The largest profile text import_profile parses; exported profile files are read up to it too. Small
 * beside the state file's limit (state_store.hpp), since a profile's text grows when the state file
 * writes it pretty-printed: several times over for the barest forms (profile_commands.cpp).
 */
inline constexpr std::uint64_t kMaxImportTextBytes = 3 * kMiB;

/** Appends a new profile with a fresh id and an empty Mods folder. Names over 1000 characters are refused. */
Result<AppState> create_profile(const Places& places, std::string_view name);
/** Renames the first profile with that id; any name of at most 1000 characters is accepted. */
Result<AppState> rename_profile(const Places& places, std::string_view profile_id, std::string_view new_name);
/**
 * Removes the profile's folder and every profile with that id; an unknown id is no error. The folder
 * is set aside until the state without the profile is saved, so a crash leaves the profile either
 * listed and whole or gone; a folder that then cannot be removed is put back, the profile stays
 * listed and the command fails with the OS text.
 */
Result<AppState> delete_profile(const Places& places, std::string_view profile_id);
/** The profile as pretty JSON, the shared configuration format. */
Result<std::string> export_profile_config(const Places& places, std::string_view profile_id);
/**
 * Adds a shared profile under a new id, renaming it when its name is taken. Text over 3 MB is
 * refused before it is parsed, and so is a name over 1000 characters. An import that fails once its
 * folder was made (the state could not be saved, or would be too large to read back) removes it.
 */
Result<AppState> import_profile(const Places& places, std::string_view profile_json);

/** Whether a profile has exactly this name. */
bool profile_name_taken(const AppState& state, std::string_view name);

/** `name`, or the first of "{name} (Imported)", "{name} (Imported 2)", … that no profile has. */
std::string unclashed_import_name(const AppState& state, const std::string& name);

}  // namespace wrenfold
