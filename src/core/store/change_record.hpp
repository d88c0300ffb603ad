#pragma once
// The record of a change in progress to the game's Mods folder or to a profile's folder. It is
// written durably to the data folder before the first step that touches the folders and removed only
// after the state and the folders agree again, so that a change cut short by a crash can be
// finished or undone by the next command (see recovery.hpp).
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace wrenfold {

/** An activation: staging holds the complete copy of the profile before the swap. */
struct ActivationRecord {
  std::optional<std::string> previous_active;  // active profile before the activation
  std::string activating;                      // profile being activated
  std::filesystem::path target;                // game / "Mods"
  std::filesystem::path staging;               // the complete copy, beside the target
  std::filesystem::path backup;                // game / "Mods.bak"
  bool swapping = false;                       // set once the copy is complete, before the first rename
  // The boot in which the copy was made (platform_boot_id.hpp). The copy is not synced before the
  // swap; the record stays until the next command has synced it, and a record from an earlier boot
  // means the copy may have lost data that never reached the disk.
  std::string boot;
  // Set once the swap is done, the state saved and the backup removed: only the sync is left, and
  // whatever is now at the backup's name is not ours.
  bool finished = false;
};

/**
 * A mod being placed in a profile and, when the profile is the active one, mirrored into the
 * game's Mods folder. Entries the saved state does not list are removed again by the next command.
 */
struct MirrorRecord {
  std::string profile_id;
  std::optional<std::filesystem::path> game_mods;  // game / "Mods" when a game is known
  std::vector<std::string> entries;                // names in the profile's Mods folder that the change may touch
};

/**
 * A mod being removed from a profile: its entry is moved aside, into the profile's folder, until
 * the state that no longer lists the mod is saved; only then is it deleted.
 */
struct RemovalRecord {
  std::string profile_id;
  std::string entry;                                // the mod's name in the profile's Mods folder
  std::filesystem::path set_aside;                  // where the entry is moved meanwhile
  std::optional<std::filesystem::path> game_mods;  // game / "Mods" when the profile is the active one
};

/**
 * A profile being deleted: its folder is moved aside, into the data folder, until the state without
 * the profile is saved; only then is it deleted.
 */
struct ProfileDeletionRecord {
  std::string profile_id;
  std::filesystem::path set_aside;  // where the profile's folder is moved meanwhile
};

/**
 * A profile being created (or imported): its folder is made before the state that lists it is
 * saved, so a command killed in between leaves a folder the next command removes.
 */
struct ProfileCreationRecord {
  std::string profile_id;
};

using ChangeRecord = std::variant<ActivationRecord, MirrorRecord, RemovalRecord, ProfileDeletionRecord, ProfileCreationRecord>;

/** <data>/game-mods-change.json */
std::filesystem::path change_record_path(const std::filesystem::path& data_dir);

/** Writes the record through a synced temporary file and a rename. */
Status write_change_record(const std::filesystem::path& data_dir, const ChangeRecord& record);

/** The record, or nothing when there is none. A record that cannot be read fails. */
Result<std::optional<ChangeRecord>> read_change_record(const std::filesystem::path& data_dir);

/** Removes the record and syncs the folder. No record is no error. */
Status remove_change_record(const std::filesystem::path& data_dir);

/** "game-mods-change.json.tmp-*" in the data folder: left by record writes killed before their rename. */
std::vector<std::filesystem::path> stale_change_record_temp_files(const std::filesystem::path& data_dir);
/** Removes them. Only under the state lock, so none of them belongs to a write still running. */
void remove_stale_change_record_temp_files(const std::filesystem::path& data_dir);

}  // namespace wrenfold
