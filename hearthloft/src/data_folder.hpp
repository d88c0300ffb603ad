#pragma once
// The data folder: created with its parents, proved writable, and held by one server at a time
// (start-up repair removes files that a second server might be writing).
#include <filesystem>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace hearthloft {

/**
 * Creates the folder (with parents) and its mods/ and tmp/ folders, checks that a file can be
 * written there, and takes the folder's lock. The lock lasts as long as the returned descriptor.
 */
wrenfold::Result<wrenfold::UniqueFd> open_data_folder(const std::filesystem::path& dir);

}  // namespace hearthloft
