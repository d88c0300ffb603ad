#pragma once
// Unpacking an archive into a folder, skipping entry names that would land outside it.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "core/archive/zip_archive.hpp"

namespace wrenfold {

/**
 * True when the stored name stays inside the destination: not absolute, no NUL, and no ".."
 * that climbs above the top ("a/../b" is fine, "a/../../b" is not).
 */
bool is_safe_entry_name(std::string_view name);

/**
 * Extracts every entry in index order into `destination`. Unsafe names are skipped silently;
 * names ending in "/" become folders; everything else becomes a regular file (links are never
 * made) with the entry's Unix permission bits when it has them. Stops at the first failure and
 * leaves what was written.
 */
Status extract_zip_from_reader(const ZipArchive& archive, const std::filesystem::path& destination);

}  // namespace wrenfold
