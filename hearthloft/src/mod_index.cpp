/*
 * Turns catalogue entries into listing keys and orders two keys field by field, the first
 * difference deciding.
 */
#include "mod_index.hpp"

#include "index_text.hpp"

namespace hearthloft {

ListingKey key_of(const CatalogueEntry& entry) { return ListingKey{entry.name, entry.version, entry.hash}; }

int compare_keys(const ListingKey& a, const ListingKey& b) {
  if (const int by_name = compare_folded(a.name, b.name); by_name != 0) return by_name;
  // Versions compare as text, so 1.10 comes before 1.9.
  if (const int by_version = a.version.compare(b.version); by_version != 0) return by_version < 0 ? -1 : 1;
  if (const int by_hash = a.hash.compare(b.hash); by_hash != 0) return by_hash < 0 ? -1 : 1;
  return 0;
}

}  // namespace hearthloft
