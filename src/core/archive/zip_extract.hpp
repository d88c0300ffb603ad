#pragma once
// Unpacking an archive into a folder, skipping entry names that would land outside it, within
// limits on how much it may unpack.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "core/archive/zip_archive.hpp"

namespace wrenfold {

/**
 * How far an archive may unpack: at most max(bytes_per_archive_byte × its own size,
 * min_expanded_bytes) bytes in all, and at most max_entries entries. A real mod stays far below
 * both; an archive built to fill the disk (gigabytes of zeros in a few megabytes) does not.
 */
struct ExtractionLimits {
  std::uint64_t bytes_per_archive_byte = 100;
  std::uint64_t min_expanded_bytes = std::uint64_t{1} << 30;  // 1 GiB
  std::uint64_t max_entries = 100'000;

  /** The most bytes an archive of `archive_size` bytes may unpack to (saturates instead of wrapping). */
  std::uint64_t max_expanded_bytes(std::uint64_t archive_size) const;
};

/**
 * Keeps count while an archive unpacks and refuses what passes the limits. Counts the bytes
 * actually handed over by the reader, never the sizes the archive declares, which can lie.
 */
class ExtractionBudget {
 public:
  ExtractionBudget(const ZipArchive& archive, const ExtractionLimits& limits);

  /** Fails when the archive lists more entries than allowed; call before unpacking anything. */
  Status check_entry_count();
  /** Takes `bytes` from the budget, or fails, taking nothing, when they would pass the limit. */
  Status take(std::uint64_t bytes);
  /** True once take() or check_entry_count() has refused. */
  bool exceeded() const { return exceeded_; }

 private:
  std::uint64_t archive_size_;
  std::uint64_t entry_count_;
  std::uint64_t max_entries_;
  std::uint64_t max_bytes_;
  std::uint64_t used_ = 0;
  bool exceeded_ = false;
};

/**
 * True when the stored name stays inside the destination: not absolute, no NUL, and no ".."
 * that climbs above the top ("a/../b" is fine, "a/../../b" is not).
 */
bool is_safe_entry_name(std::string_view name);

/**
 * Extracts every entry in index order into `destination`. Unsafe names are skipped silently;
 * names ending in "/" become folders; everything else becomes a regular file (links are never
 * made) with the entry's permission bits, less any set-id, sticky or group/other write bit, when
 * it has them. Stops at the first failure and leaves what was written, except when the archive
 * passes `limits`: then nothing is written (too many entries) or the files and folders it wrote
 * are removed again (too many bytes), and the failure names the limit.
 */
Status extract_zip_from_reader(const ZipArchive& archive, const std::filesystem::path& destination, const ExtractionLimits& limits = {});

}  // namespace wrenfold
