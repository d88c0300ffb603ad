#pragma once
// The index of stored mods, behind one interface with two engines: SQLite in the data folder (one
// process; the default) and PostgreSQL (any number of server processes sharing it). Every
// implementation is safe to use from several threads at once.
//
// The listing's order is the one `listed_before` gives: the name with ASCII letters folded to
// lower case, compared as bytes, then the version and the hash as bytes. Every query that returns
// entries returns them in that order, and keys compare in that order.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "catalogue_entry.hpp"

namespace hearthloft {

using wrenfold::Result;
using wrenfold::Status;

/** An entry's place in the listing's order. */
struct ListingKey {
  std::string name;
  std::string version;
  std::string hash;
};
ListingKey key_of(const CatalogueEntry& entry);
/** -1, 0 or 1 as `a` comes before, at or after `b` in the listing's order. */
int compare_keys(const ListingKey& a, const ListingKey& b);

/** A run of the listing: entries in order, within the bounds, whose name contains the text. */
struct RangeQuery {
  std::optional<ListingKey> after;    // exclusive lower bound (a page's cursor)
  std::optional<ListingKey> from;     // inclusive lower bound
  std::optional<ListingKey> before;   // exclusive upper bound
  std::string name_contains;          // case-insensitive; empty matches every entry
  std::size_t limit = 1000;
};

/** What one change did, as every process sharing the index learns it. */
struct IndexChange {
  std::uint64_t version = 0;  // the index's change counter after this change
  bool added = false;         // false: removed
  ListingKey key;
};

struct InsertOutcome {
  bool inserted = false;      // false: an entry with this hash existed, nothing changed
  std::uint64_t version = 0;  // the change counter after the call
};

class ModIndex {
 public:
  virtual ~ModIndex() = default;

  /** Every entry in the listing's order, handed over one at a time (start-up reads them all). */
  virtual Status for_each(const std::function<void(CatalogueEntry&&)>& visit) const = 0;
  virtual Result<std::optional<CatalogueEntry>> find(const std::string& hash) const = 0;
  /** The entries of those hashes that exist, in the listing's order (at most a few hundred hashes). */
  virtual Result<std::vector<CatalogueEntry>> find_many(const std::vector<std::string>& hashes) const = 0;
  virtual Result<std::vector<CatalogueEntry>> range(const RangeQuery& query) const = 0;
  /** How many entries' names contain the text (every entry for an empty text). */
  virtual Result<std::uint64_t> count(const std::string& name_contains) const = 0;

  /** Adds the entry unless its hash is there already, durably, bumping the change counter when added. */
  virtual Result<InsertOutcome> insert(const CatalogueEntry& entry) = 0;
  /** Removes the entry; the removed entry (none when the hash was unknown) and the counter after. */
  virtual Result<std::pair<std::optional<CatalogueEntry>, std::uint64_t>> remove(const std::string& hash) = 0;
  /** The change counter: it grows with every insert and remove any process makes. */
  virtual Result<std::uint64_t> version() const = 0;

  /** Hash and size of every entry whose hash starts with the two hex digits (checking stored files). */
  virtual Result<std::vector<std::pair<std::string, std::uint64_t>>> sizes_with_prefix(const std::string& prefix) const = 0;

  /** Entries whose manifest was never read (those an older server stored). */
  virtual Result<std::vector<std::string>> hashes_without_manifest() const = 0;
  /** Records what each entry's manifest says (empty fields for none) and that it was read. */
  virtual Status set_manifests(const std::vector<std::pair<std::string, ModManifest>>& manifests) = 0;

  /**
   * Reports changes other processes make, on a thread of the index's own, until the index is
   * destroyed: `on_change` for each, in order; `on_gap` when some may have been missed (the
   * connection was lost and came back), after which the caller reads everything again. An index
   * that only this process can write never calls either.
   */
  virtual Status watch(std::function<void(const IndexChange&)> on_change, std::function<void()> on_gap) = 0;
};

/** Opens the SQLite index file, creating it and bringing its schema up to date. */
Result<std::unique_ptr<ModIndex>> open_sqlite_index(const std::filesystem::path& file);
/** Connects to PostgreSQL (a libpq connection URI) and brings the schema up to date. */
Result<std::unique_ptr<ModIndex>> open_postgres_index(const std::string& uri);

}  // namespace hearthloft
