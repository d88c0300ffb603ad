#pragma once
// Mod files in a folder, by their SHA-256: DIR/mods/<first two hex>/<hash>. A file appears there
// whole or not at all: it is written as a temporary file in DIR/tmp (the same file system), synced,
// and renamed into place, and the folder that received it is synced too.
#include <filesystem>
#include <string>
#include <vector>

#include "mod_store.hpp"

namespace hearthloft {

namespace fs = std::filesystem;

class FolderStore : public ModStore {
 public:
  explicit FolderStore(fs::path data_dir) : root_(std::move(data_dir)) {}
  fs::path mods_dir() const { return root_ / "mods"; }
  fs::path path_for(const std::string& hash) const { return mods_dir() / hash.substr(0, 2) / hash; }

  Status prepare() override;
  fs::path temp_dir() const override { return root_ / "tmp"; }
  /** "tmp/upload-<16 hex digits>" (O_EXCL, mode 0666 less the umask). */
  Result<TempFile> create_temp() const override;
  Result<int> clear_temp() const override;
  /** Renames the temporary file into place, then syncs the folder that received it and tmp/. */
  Status put(TempFile& file, const std::string& hash) override;
  Status remove(const std::string& hash) override;
  Result<std::optional<StoredObject>> stat(const std::string& hash) const override;
  Status for_each(const std::function<void(const StoredObject&)>& visit) const override;
  /** The file, opened now: a removal during the transfer unlinks the name and these bytes stay readable. */
  Result<DownloadSource> download(const std::string& hash, const std::string& file_name, std::uint64_t expected_size,
                                  bool head_only = false) const override;
  std::optional<fs::path> local_path(const std::string& hash) const override { return path_for(hash); }

  /**
   * The stored files whose hash starts with `prefix` (two hex digits): one folder, read in one go.
   * Whatever else is in it goes to `stray` (a crash or a stranger left it).
   */
  Status for_each_in_folder(const std::string& prefix, const std::function<void(const StoredObject&)>& visit,
                            const std::function<void(const fs::path&)>& stray) const;
  /** What lies in mods/ besides the 256 prefix folders. */
  Result<std::vector<fs::path>> list_top_level_strays() const;

 private:
  fs::path root_;
};

}  // namespace hearthloft
