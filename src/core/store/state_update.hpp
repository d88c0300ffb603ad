#pragma once
// The one read-change-write cycle every state-changing command goes through: take the state lock,
// load the state, let the command change it (and the folders), save it, release the lock.
#include <filesystem>
#include <functional>

#include "base/result.hpp"
#include "core/model/records.hpp"

namespace wrenfold {

/**
 * Runs `change` on the loaded state under the state lock, after finishing or undoing any change an
 * earlier, interrupted command left (recovery.hpp). When `change` fails, nothing is saved
 * and its text is the result; otherwise the changed state is saved and returned. `after_save`, when
 * given, runs once the state is saved, still under the lock and before the change's record is
 * removed (for clearing away what the change set aside); it cannot fail the command.
 */
Result<AppState> update_state(const std::filesystem::path& data_dir, const std::function<Status(AppState&)>& change,
                              const std::function<void()>& after_save = nullptr);

}  // namespace wrenfold
