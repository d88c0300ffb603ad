#pragma once
// The index of stored mods: one SQLite table keyed by hash, in WAL mode, with a schema version
// (PRAGMA user_version) so that later versions can add to it. Not thread-safe: the catalogue
// serialises every use.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "catalogue_entry.hpp"

struct sqlite3;

namespace hearthloft {

using wrenfold::Result;
using wrenfold::Status;

class ModIndex {
 public:
  // 1: name, version, hash, file name, size, upload time. 2: the mod's manifest fields.
  static constexpr int kSchemaVersion = 2;

  /** Opens or creates the index file and brings its schema to kSchemaVersion. */
  static Result<ModIndex> open(const std::filesystem::path& file);

  /** Every entry, in the listing's order. */
  Result<std::vector<CatalogueEntry>> all() const;
  Result<std::optional<CatalogueEntry>> find(const std::string& hash) const;
  /** Adds the entry, committed durably before this returns. */
  Status insert(const CatalogueEntry& entry);
  /** Entries whose manifest was never read (those an older server stored). */
  Result<std::vector<std::string>> hashes_without_manifest() const;
  /** Records what each entry's manifest says (empty fields for none) and that it was read, in one transaction. */
  Status set_manifests(const std::vector<std::pair<std::string, ModManifest>>& manifests);
  /** Removes the entry; false when there was none. */
  Result<bool> remove(const std::string& hash);

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit ModIndex(std::unique_ptr<sqlite3, Closer> db) : db_(std::move(db)) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace hearthloft
