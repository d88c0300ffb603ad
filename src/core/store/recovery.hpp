#pragma once
// Finishing or undoing, at the next command, a change that a crash cut short, so that the game's
// Mods folder again holds exactly the profile state.json names active and the profiles' folders hold
// what state.json lists.
#include <filesystem>

#include "base/result.hpp"
#include "core/model/records.hpp"

namespace wrenfold {

/**
 * Call with the state lock held. Finishes or undoes the change recorded in the data folder, if any
 * (see change_record.hpp), and removes temporary files of interrupted saves and downloads.
 *
 * An activation is undone while its copy is being made (the staging folder is removed) or while the
 * staging folder still exists after that (the game's Mods folder was not yet replaced: the backup
 * is renamed back, the staging folder removed; the state was never written). It is finished once
 * the copy has been renamed into place: the state is saved naming the new profile, then the backup
 * is removed, then the copy is synced to the disk; when the record comes from an earlier boot of
 * the system, whatever of the copy differs from the profile is copied again first (its data may not
 * have reached the disk). That last step is also how a finished activation's record is settled. A
 * mirrored mod is finished when the state lists its entry (the entry is copied into the game's Mods
 * folder again) and undone when it does not (the entry goes from the profile's and the game's Mods
 * folders). A removal is undone while the state still lists the mod (its entry is put back and
 * mirrored again), and finished once it does not. A profile deletion is undone while the state still
 * lists the profile (its folder is put back) and finished once it does not (the set-aside folder
 * goes). Temporary files of interrupted saves and record writes are removed too.
 */
Status settle_interrupted_changes(const std::filesystem::path& data_dir);

/** True when the data folder holds a change record or temporary files of interrupted saves or record writes. */
bool has_interrupted_changes(const std::filesystem::path& data_dir);

}  // namespace wrenfold
