#pragma once
// The catalogue: the index and the file store behind one lock, and an in-memory snapshot of the
// listing (entries by hash and the listing's JSON text) that is rebuilt whenever the index changes,
// so that listing and downloading never touch the database.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue_entry.hpp"
#include "file_store.hpp"
#include "mod_index.hpp"

namespace hearthloft {

struct CatalogueSnapshot {
  std::vector<CatalogueEntry> entries;  // in the listing's order
  std::unordered_map<std::string, std::size_t> by_hash;
  std::string listing_json;

  const CatalogueEntry* find(const std::string& hash) const;
};

/** A received file waiting to be stored: its temporary file, its digest and size. */
struct ReceivedFile {
  TempFile file;
  std::string hash;
  std::uint64_t size = 0;
};

struct StoreOutcome {
  CatalogueEntry entry;
  bool is_new = false;  // false: a file with the same hash was stored already
};

class Catalogue {
 public:
  Catalogue(ModIndex index, FileStore store);
  /** Reads the index into the first snapshot. */
  Status load();

  std::shared_ptr<const CatalogueSnapshot> snapshot() const;
  const FileStore& files() const { return store_; }

  /**
   * Stores the file as a new mod, or answers with the stored entry when its hash is known already
   * (the received file is then dropped). The row is committed only after the file is in place.
   */
  Result<StoreOutcome> store(ReceivedFile received, const std::string& name, const std::string& version,
                             const std::string& file_name);
  /** Removes the row, then the file; false when the hash is unknown. */
  Result<bool> remove(const std::string& hash);

 private:
  Status rebuild_snapshot();  // with mutex_ held

  mutable std::mutex mutex_;
  ModIndex index_;
  FileStore store_;
  std::shared_ptr<const CatalogueSnapshot> snapshot_;
};

}  // namespace hearthloft
