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

/** The largest profile text import_profile parses; exported profile files are read up to it too. */
inline constexpr std::uint64_t kMaxImportTextBytes = 16 * kMiB;

/** Appends a new profile with a fresh id and an empty Mods folder. Names over 1000 characters are refused. */
Result<AppState> create_profile(const Places& places, std::string_view name);
/** Renames the first profile with that id; any name of at most 1000 characters is accepted. */
Result<AppState> rename_profile(const Places& places, std::string_view profile_id, std::string_view new_name);
/** Removes the profile's folder and every profile with that id; an unknown id is no error. */
Result<AppState> delete_profile(const Places& places, std::string_view profile_id);
/** The profile as pretty JSON, the shared configuration format. */
Result<std::string> export_profile_config(const Places& places, std::string_view profile_id);
/**
 * Adds a shared profile under a new id, renaming it when its name is taken. Text over 16 MB is
 * refused before it is parsed, and so is a name over 1000 characters.
 */
Result<AppState> import_profile(const Places& places, std::string_view profile_json);

/** `name`, or the first of "{name} (Imported)", "{name} (Imported 2)", … that no profile has. */
std::string unclashed_import_name(const AppState& state, const std::string& name);

}  // namespace wrenfold
