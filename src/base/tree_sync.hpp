#pragma once
// Making a tree that was just written survive a power cut, waiting only for that tree's own data.
#include <filesystem>

#include "base/result.hpp"

namespace wrenfold {

/**
 * Syncs every regular file and folder under `root` (itself included; links are not followed, and
 * other entries are left alone) on several threads. Unlike a sync of the whole file system, it
 * does not wait for what other programs are writing. A file that cannot be opened for the sync
 * (no read permission) makes it fall back to syncing the whole file system, so the tree is durable
 * either way. A root that does not exist is nothing to sync.
 */
Status durable_sync_tree(const std::filesystem::path& root);

}  // namespace wrenfold
