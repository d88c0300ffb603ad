#include "core/store/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/copy_dir.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/platform/boot_id.hpp"
#include "base/tree_sync.hpp"
#include "core/store/change_record.hpp"
#include "core/store/game_mirror.hpp"
#include "core/store/leftovers.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_store.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

namespace {

Status remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

// The copy was left to reach the disk on its own. In the same boot it is all there, in the page
// cache if not yet on the disk: sync it, file by file, so that the command does not wait for what
// other programs write to the same disk. After a restart of the system, data that had not reached
// the disk may be lost: compare the copy with the profile, copy again what differs, then sync.
Status make_copy_durable(const fs::path& data_dir, const ActivationRecord& record) {
  if (!entry_exists(record.target)) return {};  // removed since: nothing of it is left to lose
  if (record.boot.empty() || record.boot != current_boot_id()) {
    const AppState state = load_state_from(data_dir);
    const fs::path profile_mods = mods_dir_for_profile_in(data_dir, record.activating);
    if (state.active_profile_id == record.activating && entry_exists(profile_mods)) {
      if (auto repaired = repair_copy_except(profile_mods, record.target, is_left_out_of_game_copy); !repaired) {
        // Kept for the next command to try again; the swap and the state are done either way.
        ActivationRecord retry = record;
        retry.finished = true;
        (void)write_change_record(data_dir, retry);
        return repaired;
      }
    }
  }
  return durable_sync_tree(record.target);
}

Status settle_activation(const fs::path& data_dir, const ActivationRecord& record) {
  // Files being carried back from the game's copy: every one already renamed into place is whole,
  // the rest are still in the game's Mods, which the swap had not yet replaced.
  if (record.previous_active) remove_entries_named(profile_dir_in(data_dir, *record.previous_active), is_carry_back_staging_name);
  if (record.finished) return make_copy_durable(data_dir, record);
  // Still copying: the game's folder was not touched yet.
  if (!record.swapping) return remove_tree(record.staging);
  if (entry_exists(record.staging)) {
    // The copy was never swapped in: put the previous content back. The state was not written.
    if (!entry_exists(record.target) && entry_exists(record.backup)) {
      if (::rename(record.backup.c_str(), record.target.c_str()) != 0) return fail(last_os_error());
    }
    return remove_tree(record.staging);
  }
  if (!entry_exists(record.target)) {
    // Neither copy nor game folder: only the backup can be what the game should have.
    if (entry_exists(record.backup) && ::rename(record.backup.c_str(), record.target.c_str()) != 0) return fail(last_os_error());
    return {};
  }
  // The complete copy is in place: finish. The state is saved before the backup goes, so the game's
  // folder and state.json never disagree.
  AppState state = load_state_from(data_dir);
  if (find_profile(state, record.activating) && state.active_profile_id != record.activating) {
    state.active_profile_id = record.activating;
    if (auto saved = save_state_to(state, data_dir); !saved) return saved;
  }
  if (auto removed = remove_tree(record.backup); !removed) return removed;
  return make_copy_durable(data_dir, record);
}

bool lists_entry(const Profile* profile, const std::string& entry) {
  return profile && std::any_of(profile->mods.begin(), profile->mods.end(), [&](const ModRef& mod) { return mod.file_name == entry; });
}

// An entry the state lists is copied into the game again, whole. One it does not list was placed
// by a command that died before its save: it goes from the profile and from the game, so the mod is
// either recorded and present everywhere or nowhere.
Status settle_mirror(const fs::path& data_dir, const MirrorRecord& record) {
  const AppState state = load_state_from(data_dir);
  const Profile* profile = find_profile(state, record.profile_id);
  const bool mirrored = record.game_mods && state.active_profile_id == record.profile_id;
  const fs::path profile_mods = mods_dir_for_profile_in(data_dir, record.profile_id);
  // An extraction cut short is not one of the profile's entries; it goes before anything is copied.
  remove_entries_named(profile_mods, is_extraction_staging_name);
  // Neither is a copy for the game cut short. Mirrors run under the state lock, so none is running.
  if (mirrored) remove_stale_mirror_staging(*record.game_mods);
  for (const std::string& name : record.entries) {
    const fs::path source = profile_mods / name;
    if (!lists_entry(profile, name)) {
      if (auto removed = remove_tree(source); !removed) return removed;
      if (mirrored)
        if (auto removed = remove_tree(*record.game_mods / name); !removed) return removed;
      continue;
    }
    if (!mirrored) continue;
    if (!entry_exists(source)) {
      if (auto removed = remove_tree(*record.game_mods / name); !removed) return removed;
      continue;
    }
    if (auto copied = mirror_entry_into_game(profile_mods, *record.game_mods, name, MirrorMode::replace); !copied) return copied;
  }
  return {};
}

// A removal whose state was not saved is undone: the entry comes back (and its copy in the game,
// when it was mirrored). One whose state was saved is finished.
Status settle_removal(const fs::path& data_dir, const RemovalRecord& record) {
  const AppState state = load_state_from(data_dir);
  if (!lists_entry(find_profile(state, record.profile_id), record.entry)) {
    if (auto removed = remove_tree(record.set_aside); !removed) return removed;
    return record.game_mods ? remove_tree(*record.game_mods / record.entry) : Status{};
  }
  const fs::path entry = mods_dir_for_profile_in(data_dir, record.profile_id) / record.entry;
  if (entry_exists(record.set_aside) && !entry_exists(entry) && ::rename(record.set_aside.c_str(), entry.c_str()) != 0)
    return fail(last_os_error());
  if (!record.game_mods) return {};
  return settle_mirror(data_dir, MirrorRecord{record.profile_id, record.game_mods, {record.entry}});
}

// A deletion whose state was not saved is undone: the profile's folder comes back. One whose state
// was saved is finished.
Status settle_profile_deletion(const fs::path& data_dir, const ProfileDeletionRecord& record) {
  const AppState state = load_state_from(data_dir);
  if (!find_profile(state, record.profile_id)) return remove_tree(record.set_aside);
  const fs::path folder = profile_dir_in(data_dir, record.profile_id);
  if (entry_exists(record.set_aside) && !entry_exists(folder) && ::rename(record.set_aside.c_str(), folder.c_str()) != 0)
    return fail(last_os_error());
  return {};
}

// A creation whose state was not saved leaves a folder no profile owns: it goes.
Status settle_profile_creation(const fs::path& data_dir, const ProfileCreationRecord& record) {
  const AppState state = load_state_from(data_dir);
  if (find_profile(state, record.profile_id)) return create_dir_all(mods_dir_for_profile_in(data_dir, record.profile_id));
  return remove_tree(profile_dir_in(data_dir, record.profile_id));
}

}  // namespace

Status settle_interrupted_changes(const fs::path& data_dir) {
  auto record = read_change_record(data_dir);
  if (!record) {
    // Nothing can be done with a record that cannot be read; keeping it would block every command.
    (void)remove_change_record(data_dir);
  } else if (*record) {
    if (const auto* activation = std::get_if<ActivationRecord>(&**record)) {
      // Kept until it succeeds: an activation half done must not be forgotten.
      if (auto settled = settle_activation(data_dir, *activation); !settled) return settled;
    } else if (const auto* removal = std::get_if<RemovalRecord>(&**record)) {
      // Like a mirror below: one that cannot be settled must not fail every command after it.
      (void)settle_removal(data_dir, *removal);
    } else if (const auto* deletion = std::get_if<ProfileDeletionRecord>(&**record)) {
      (void)settle_profile_deletion(data_dir, *deletion);
    } else if (const auto* creation = std::get_if<ProfileCreationRecord>(&**record)) {
      (void)settle_profile_creation(data_dir, *creation);
    } else {
      // A mirror that cannot be copied again (a file the profile cannot give) would fail every
      // command after it; the copy stays as the failed command would have left it.
      (void)settle_mirror(data_dir, std::get<MirrorRecord>(**record));
    }
    if (auto removed = remove_change_record(data_dir); !removed) return removed;
  }
  remove_stale_change_record_temp_files(data_dir);
  remove_stale_state_temp_files(data_dir);
  remove_abandoned_downloads(data_dir);
  return {};
}

bool has_interrupted_changes(const fs::path& data_dir) {
  return entry_exists(change_record_path(data_dir)) || !stale_state_temp_files(data_dir).empty() ||
         !stale_change_record_temp_files(data_dir).empty();
}

}  // namespace wrenfold
