#pragma once
// The catalogue: the index and the mod store together, and the listing kept ready in memory.
// Storing puts the file in the store before the row goes into the index, so a crash anywhere
// leaves at worst a file no row names (the sweep removes it), never a row without its file.
//
// Two ways to run: a store that only this process uses (a folder), where a change is one step
// under a lock and a removed mod's file goes at once; and a store shared by several processes (a
// bucket, with PostgreSQL as the index), where uploads race through the index's unique hash and a
// removed mod's object is left for the sweep, which removes it only once no row names it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalogue_entry.hpp"
#include "listing.hpp"
#include "mod_index.hpp"
#include "mod_store.hpp"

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

enum class StoreSharing { kThisProcess, kShared };

class Catalogue {
 public:
  Catalogue(std::unique_ptr<ModIndex> index, std::unique_ptr<ModStore> store, StoreSharing sharing);
  ~Catalogue();
  /** Reads the listing and, for a shared index, starts following the changes other processes make. */
  Status load();

  std::shared_ptr<const ListingSnapshot> listing() const { return listing_.snapshot(); }
  Result<std::optional<CatalogueEntry>> find(const std::string& hash) const { return index_->find(hash); }
  const ModIndex& index() const { return *index_; }
  ModStore& files() const { return *store_; }
  StoreSharing sharing() const { return sharing_; }

  /**
   * Stores the file as a new mod, or answers with the stored entry when its hash is known already
   * (the received file is then dropped).
   */
  Result<StoreOutcome> store(ReceivedFile received, const std::string& name, const std::string& version,
                             const std::string& file_name);
  /** Removes the entry (and, for a store of this process alone, its file); false when unknown. */
  Result<bool> remove(const std::string& hash);

  /**
   * Runs `work` while no upload or delete of this process changes the store or the index, so that
   * a check sees both as one (for a store this process alone uses).
   */
  Status while_changes_held(const std::function<Status()>& work);
  /** remove(), from inside while_changes_held. */
  Result<bool> remove_while_held(const std::string& hash);
  /** Entries an earlier version stored get their manifest read from their files (a store on this machine). */
  Status fill_missing_manifests();

 private:
  void follow(const IndexChange& change);
  /** Reads the whole listing from the index again, after many entries changed at once. */
  Status reload_listing();

  std::unique_ptr<ModIndex> index_;
  ModIndex& watched_;  // the same index, for the watching thread's callbacks
  std::unique_ptr<ModStore> store_;
  StoreSharing sharing_;
  Listing listing_;
  // Store and index changes of a store only this process uses, one at a time.
  std::mutex local_changes_;
};

}  // namespace hearthloft
