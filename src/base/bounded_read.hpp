#pragma once
// Reading a whole file that something else may have replaced with a pipe, a device or a huge file:
// it never blocks on opening and never reads more than a limit.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace wrenfold {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

/**
 * Opens without blocking (a FIFO without a writer does not hang), checks with fstat that it is a
 * regular file of at most `max_bytes`, then reads it. A folder fails with the OS text for EISDIR;
 * another kind of file with "'{path}' is not a regular file."; a larger one with
 * "'{path}' is too large to read (over N MB).".
 */
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

/** read_regular_file, then a check that the bytes are UTF-8; the failure is its text. */
Result<std::string> read_regular_text_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace wrenfold
