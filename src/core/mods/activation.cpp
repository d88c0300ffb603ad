#include "core/mods/activation.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/copy_dir.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/platform/boot_id.hpp"
#include "base/platform/durable_sync.hpp"
#include "base/uuid.hpp"
#include "core/mods/carry_back.hpp"
#include "core/mods/found_mods.hpp"
#include "core/store/change_record.hpp"
#include "core/store/crash_points.hpp"
#include "core/store/leftovers.hpp"
#include "core/store/paths.hpp"
#include "core/store/recovery.hpp"
#include "core/store/state_store.hpp"
#include "core/store/state_transaction.hpp"

namespace wrenfold {

namespace {


// Staging folders left by an activation that died mid-copy. Activations hold the state lock,
// so none of these belongs to a running one.
void remove_stale_staging(const fs::path& game) {
  remove_entries_named(game, is_activation_staging_name);
}

// A unique name beside the game's Mods folder (same file system, so the final move is a rename).
Result<fs::path> staging_folder_name(const fs::path& game) {
  auto suffix = random_hex(8);
  if (!suffix) return fail(suffix.error());
  return game / (std::string(kActivationStagingPrefix) + *suffix);
}

// Copies the profile into a staging folder, then swaps it in for the game's Mods folder, saves the
// state and removes the backup. The change is recorded in the data folder before the first rename,
// so a crash at any step is finished or undone by the next command.
//
// The copy is not synced before the swap: that would cost as long as the disk takes to write the
// whole copy, which the player need not wait for. A copy still in the page cache survives the
// program dying; the record, left behind marked finished, has the next command sync it, or, after
// a restart of the system that may have lost some of it, compare it with the profile first.
Status replace_game_mods(const fs::path& data, AppState& state, const std::optional<std::string>& previous_active,
                         const fs::path& profile_mods, const fs::path& game, const fs::path& target) {
  remove_stale_staging(game);
  auto staging = staging_folder_name(game);
  if (!staging) return fail(staging.error());
  const fs::path backup = fs::path(target).replace_extension("bak");
  // Recorded before the staging folder exists, so that whatever a crash leaves can be found again.
  const ActivationRecord record{previous_active, *state.active_profile_id, target, *staging, backup, false, current_boot_id()};
  if (auto recorded = write_change_record(data, record); !recorded) return recorded;
  stop_here_if_asked("activation-recorded");
  bool swap_recorded = false;
  auto give_up = [&](std::string error) -> Status {
    // A record that says "swapping" with no staging folder reads as a finished swap; step it back
    // first, so that a crash while giving up never rolls forward a swap that did not happen (nor
    // removes a Mods.bak that is not ours).
    if (swap_recorded) (void)write_change_record(data, record);
    remove_tree_quietly(*staging);
    stop_here_if_asked("activation-abandoned");
    (void)remove_change_record(data);
    return fail(std::move(error));
  };
  // What the game and the player changed in its copy goes back to the profile it was copied from
  // before that copy is replaced. A kill from here on leaves the game's Mods as it was, so what was
  // not carried back yet is still there for the next activation.
  if (previous_active && find_profile(state, *previous_active)) {
    const fs::path previous_dir = profile_dir_in(data, *previous_active);
    remove_entries_named(previous_dir, is_carry_back_staging_name);
    if (auto carried = carry_back_game_changes(target, previous_dir); !carried) return give_up(carried.error());
    stop_here_if_asked("activation-carried-back");
  }
  // Made with mkdir so it gets the usual mode, 0777 less the umask.
  if (::mkdir(staging->c_str(), 0777) != 0) return give_up(last_os_error());
  if (auto copied = copy_dir_all_except(profile_mods, *staging, is_left_out_of_game_copy); !copied) return give_up(copied.error());
  stop_here_if_asked("activation-copied");
  // From now on a missing staging folder means it was renamed into place.
  ActivationRecord swapping = record;
  swapping.swapping = true;
  if (auto recorded = write_change_record(data, swapping); !recorded) return give_up(recorded.error());
  swap_recorded = true;
  stop_here_if_asked("activation-swap-recorded");

  // Fails rather than merges when a non-empty Mods.bak is in the way.
  if (::rename(target.c_str(), backup.c_str()) != 0) return give_up(last_os_error());
  stop_here_if_asked("activation-target-set-aside");
  if (::rename(staging->c_str(), target.c_str()) != 0) {
    std::string error = last_os_error();
    ::rename(backup.c_str(), target.c_str());  // put the previous content back
    return give_up(error);
  }
  // The renames reach the disk before the state that depends on them.
  (void)durable_sync_folder(game);
  stop_here_if_asked("activation-swapped");

  // From here the new content is in place: the state follows before the backup goes, and a failure
  // to save leaves the record, so the next command saves it.
  if (auto saved = save_state_to(state, data); !saved) return saved;
  stop_here_if_asked("activation-state-saved");
  remove_tree_quietly(backup);  // a backup that cannot be removed stays; the activation still succeeded
  stop_here_if_asked("activation-backup-removed");
  // The record stays for the next command to sync the copy; from now on it must not touch the
  // backup's name, where a Mods.bak of the player's may appear. Should this write fail, the
  // "swapping" record does the same, and the activation has happened either way.
  ActivationRecord finished = swapping;
  finished.finished = true;
  (void)write_change_record(data, finished);
  return {};
}

}  // namespace

Result<AppState> switch_profile(const Places& places, std::string_view profile_id) {
  if (auto id_ok = check_profile_id(profile_id); !id_ok) return fail(id_ok.error());
  const std::optional<fs::path> game = stardew_default_install_path(places);
  const fs::path& data = places.data_dir;
  // Not update_state: the state must be saved between the swap and the removal of the backup.
  auto locked = lock_settled_state(data);
  if (!locked) return fail(locked.error());
  AppState& state = locked->state;
  if (!find_profile(state, profile_id)) return fail(profile_not_found_text(profile_id));
  if (!game) return fail(kGameNotFoundText);
  const fs::path profile_mods = mods_dir_for_profile_in(data, profile_id);
  const fs::path target = *game / "Mods";
  // No profile was ever active, so nothing of the game's Mods folder came from the app: it is kept
  // as a profile of its own before anything replaces it.
  if (!state.active_profile_id && entry_exists(profile_mods) && holds_entries_of_its_own(target)) {
    if (auto kept = keep_found_mods(data, state, target); !kept) return fail(kept.error());
  }
  const std::optional<std::string> previous_active = state.active_profile_id;
  state.active_profile_id = std::string(profile_id);
  if (auto made = create_dir_all(target); !made) return fail(made.error());
  struct stat info {};
  if (::stat(profile_mods.c_str(), &info) == 0) {
    auto replaced = replace_game_mods(data, state, previous_active, profile_mods, *game, target);
    if (!replaced) return fail(replaced.error());
    return state;
  }
  // Active now; the game's Mods folder stays as it is.
  if (auto saved = save_state_to(state, data); !saved) return fail(saved.error());
  return state;
}

}  // namespace wrenfold
