#pragma once
// A thin RAII layer over libzip: archives from a file or from memory, entries in index order
// with their stored names, checksummed content and optional Unix permission bits.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct zip;
struct zip_file;

namespace wrenfold {

struct ZipEntryInfo {
  std::string name;              // as stored (a trailing "/" marks a folder)
  std::optional<mode_t> unix_mode;  // st_mode bits (type and permissions) when made on Unix
  std::uint64_t size = 0;        // uncompressed
};

class ZipArchive {
 public:
  static Result<ZipArchive> open_file(const std::filesystem::path& path);
  /** Reads the archive from memory; `bytes` must outlive the archive. */
  static Result<ZipArchive> open_memory(std::string_view bytes);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  /** The archive's own (compressed) size in bytes: the file's size when opened, or the bytes given. */
  std::uint64_t archive_size() const { return size_; }
  Result<ZipEntryInfo> entry_info(std::uint64_t index) const;
  /** Streams the entry's decompressed bytes to `sink` in pieces; a checksum mismatch fails. */
  Status read_entry(std::uint64_t index, const std::function<Status(std::string_view)>& sink) const;
  /**
   * The whole decompressed content of one entry, failing with `too_large` as soon as it passes
   * `max_bytes` (the size the archive declares is not trusted).
   */
  Result<std::string> read_entry_whole(std::uint64_t index, std::uint64_t max_bytes, const std::string& too_large) const;

 private:
  ZipArchive(::zip* archive, std::uint64_t size) : archive_(archive), size_(size) {}
  ::zip* archive_;
  std::uint64_t size_;
};

}  // namespace wrenfold
