#pragma once
// Mod files stored by their SHA-256: DIR/mods/<first two hex>/<hash>. A file appears there whole
// or not at all: it is written as a temporary file in DIR/tmp (the same file system), synced, and
// renamed into place, and the folder that received it is synced too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/temp_file.hpp"

namespace hearthloft {

namespace fs = std::filesystem;
using wrenfold::Result;
using wrenfold::Status;
using wrenfold::TempFile;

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
  /**
   * A new, empty temporary file "tmp/upload-<16 hex digits>" (O_EXCL, mode 0666 less the umask),
   * removed when dropped unless moved into place.
   */
  Result<TempFile> create_temp() const;
  /**
   * Renames a temporary file (synced here when that was not done yet) into place as the file of
   * `hash`, then syncs the folder that received it and the temporary folder, failing when either
   * cannot be synced.
   */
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
