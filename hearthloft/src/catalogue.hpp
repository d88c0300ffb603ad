#pragma once
// The catalogue: the index and the file store behind one lock, with the entries in memory (by
// hash, and in the listing's order) and the listing's JSON text, so that listing and downloading
// never touch the database. A change updates one entry in place and rebuilds the listing text
// from each entry's own JSON text: memory stays what the entries need, however often they change.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "catalogue_entry.hpp"
#include "file_store.hpp"
#include "mod_index.hpp"

namespace hearthloft {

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
  Catalogue(std::unique_ptr<ModIndex> index, FileStore store);
  /** Reads the index into memory. */
  Status load();

  /** The listing's JSON text as it stands; it stays valid while held. */
  std::shared_ptr<const std::string> listing() const;
  std::optional<CatalogueEntry> find(const std::string& hash) const;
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
  struct Listed {
    CatalogueEntry entry;
    std::string json;  // entry_json(entry), compact
  };
  struct ListingOrder {
    bool operator()(const Listed* a, const Listed* b) const { return listed_before(a->entry, b->entry); }
  };
  // With mutex_ held:
  void add(CatalogueEntry entry);
  void drop(const std::string& hash);
  void rebuild_listing();

  mutable std::mutex mutex_;
  std::unique_ptr<ModIndex> index_;
  FileStore store_;
  std::unordered_map<std::string, Listed> by_hash_;
  std::set<const Listed*, ListingOrder> order_;
  std::shared_ptr<const std::string> listing_;
};

}  // namespace hearthloft
