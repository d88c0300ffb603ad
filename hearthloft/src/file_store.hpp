#pragma once
// Mod files stored by their SHA-256: DIR/mods/<first two hex>/<hash>. A file appears there whole
// or not at all: it is written as a temporary file in DIR/tmp (the same file system), synced, and
// renamed into place, and the folder that received it is synced too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result.hpp"
#include "unique_fd.hpp"

namespace hearthloft {

namespace fs = std::filesystem;
using wrenfold::Result;
using wrenfold::Status;

/** A file being written in the temporary folder; removed when dropped unless moved into place. */
class TempFile {
 public:
  TempFile(wrenfold::UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();
  int fd() const { return fd_.get(); }
  const fs::path& path() const { return path_; }
  /** Flushes the content to the disk and closes the file. */
  Status sync_and_close();
  /** The file is no longer this object's to remove. */
  void release() { path_.clear(); }

 private:
  wrenfold::UniqueFd fd_;
  fs::path path_;
};

struct StoredFile {
  std::string hash;
  std::uint64_t size = 0;
};

class FileStore {
 public:
  explicit FileStore(fs::path data_dir) : root_(std::move(data_dir)) {}
  fs::path mods_dir() const { return root_ / "mods"; }
  fs::path temp_dir() const { return root_ / "tmp"; }
  fs::path path_for(const std::string& hash) const { return mods_dir() / hash.substr(0, 2) / hash; }

  /** Creates the mods and temporary folders when missing. */
  Status prepare() const;
  /** A new, empty temporary file (O_EXCL, mode 0666 less the umask). */
  Result<TempFile> create_temp() const;
  /** Renames a synced temporary file into place as the file of `hash`, then syncs the folder. */
  Status move_into_place(TempFile& file, const std::string& hash) const;
  Status remove(const std::string& hash) const;

  /** Every stored file whose name is a hash in the right subfolder. */
  Result<std::vector<StoredFile>> list() const;
  /** Everything under mods/ that is not a stored file (a crash or a stranger left it). */
  Result<std::vector<fs::path>> list_strays() const;
  /** Removes every leftover temporary file; returns how many there were. */
  Result<int> clear_temp() const;

 private:
  fs::path root_;
};

}  // namespace hearthloft
