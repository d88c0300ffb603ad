#pragma once
// Recursive folder copy that merges into the destination, and the file copy beneath it.
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace wrenfold {

/**
 * Copies one file: follows links, replaces an existing file, keeps the permission bits and the
 * modification time. The data
 * moves inside the kernel where it can (copy_file_range on Linux, clonefile on macOS). Anything
 * that is not a regular file once links are followed fails.
 */
Status copy_file_keeping_mode(const std::filesystem::path& from, const std::filesystem::path& to);

/** True when `to` is a regular file (link not followed) with the same permission bits and bytes as `from`. */
bool same_file_content(const std::filesystem::path& from, const std::filesystem::path& to);

/**
 * Copies the folder `source` into `destination` (created with its parents): folders recurse, every
 * other entry is copied as a file. Links are not followed when telling folders apart, so a link
 * to a folder fails. Files are copied on several threads; after the first error no new file is
 * started, and what was copied stays.
 */
Status copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& destination);

/** copy_dir_all, leaving out the entries directly inside `source` whose name `leave_out` picks. */
Status copy_dir_all_except(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const std::function<bool(std::string_view name)>& leave_out);

/**
 * copy_dir_all_except for a copy made earlier that may have lost data (a system crash before it
 * reached the disk): only files that are missing, or differ in bytes or permission bits, are
 * copied again; entries found only in `destination` stay.
 */
Status repair_copy_except(const std::filesystem::path& source, const std::filesystem::path& destination,
                          const std::function<bool(std::string_view name)>& leave_out);

}  // namespace wrenfold
