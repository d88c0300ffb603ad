#pragma once
// Making written bytes survive a power cut, not just a crash of this process.
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"

namespace wrenfold {

/**
 * Flushes the file's data and metadata to stable storage. On macOS fsync only reaches the drive's
 * cache, so F_FULLFSYNC is asked for first and fsync is the fallback where the file system does
 * not support it.
 */
Status durable_sync(int fd);

/** Syncs a folder, so that a rename or an unlink inside it is on stable storage too. */
Status durable_sync_folder(const std::filesystem::path& folder);

/**
 * Hands one file's or folder's written data (and for a folder its entries) to the drive, as part
 * of syncing many: Linux fdatasync (fsync for a folder), which also flushes the drive's cache;
 * macOS fsync, which reaches only the drive's cache, so flush_drive_cache must follow once.
 */
Status sync_one_of_many(int fd, bool folder);

/** After sync_one_of_many: macOS F_FULLFSYNC on `path`, pushing the drive's cache; Linux: nothing left to do. */
Status flush_drive_cache(const std::filesystem::path& path);

/**
 * Flushes every file written on the file system that holds `path` (one call instead of a sync per
 * file, for trees made by a copy). Linux: syncfs. macOS: sync, then F_FULLFSYNC on the folder to
 * push the drive's cache.
 */
Status durable_sync_file_system(const std::filesystem::path& path);

/**
 * Asks the kernel to start writing this range of a file being streamed to disk, without waiting
 * for it, so that the sync at the end finds little left to write. A hint: Linux only
 * (sync_file_range); elsewhere it does nothing.
 */
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace wrenfold
