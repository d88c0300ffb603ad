#include "catalogue.hpp"

namespace hearthloft {

using wrenfold::fail;

const CatalogueEntry* CatalogueSnapshot::find(const std::string& hash) const {
  const auto found = by_hash.find(hash);
  return found == by_hash.end() ? nullptr : &entries[found->second];
}

Catalogue::Catalogue(ModIndex index, FileStore store)
    : index_(std::move(index)), store_(std::move(store)), snapshot_(std::make_shared<CatalogueSnapshot>()) {}

Status Catalogue::load() {
  std::lock_guard<std::mutex> guard(mutex_);
  return rebuild_snapshot();
}

std::shared_ptr<const CatalogueSnapshot> Catalogue::snapshot() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return snapshot_;
}

Status Catalogue::rebuild_snapshot() {
  auto entries = index_.all();
  if (!entries) return fail(entries.error());
  auto next = std::make_shared<CatalogueSnapshot>();
  next->entries = std::move(*entries);
  nlohmann::ordered_json listing = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < next->entries.size(); ++i) {
    next->by_hash.emplace(next->entries[i].hash, i);
    listing.push_back(entry_json(next->entries[i]));
  }
  next->listing_json = listing.dump();
  snapshot_ = std::move(next);
  return {};
}

Result<StoreOutcome> Catalogue::store(ReceivedFile received, const std::string& name, const std::string& version,
                                      const std::string& file_name) {
  // The common duplicate needs no disk work at all.
  if (const auto current = snapshot(); const auto* known = current->find(received.hash)) return StoreOutcome{*known, false};
  // Synced before the lock is taken, so that other uploads do not wait for this one's disk writes.
  if (auto synced = received.file.finish(); !synced) return fail(synced.error());

  std::lock_guard<std::mutex> guard(mutex_);
  // Checked again under the lock: an upload of the same bytes may have finished meanwhile.
  if (const auto* known = snapshot_->find(received.hash)) return StoreOutcome{*known, false};
  CatalogueEntry entry{name, version, received.hash, file_name, received.size, iso_utc_seconds(std::chrono::system_clock::now())};
  if (auto moved = store_.move_into_place(received.file, entry.hash); !moved) return fail(moved.error());
  if (auto inserted = index_.insert(entry); !inserted) {
    (void)store_.remove(entry.hash);
    return fail(inserted.error());
  }
  if (auto rebuilt = rebuild_snapshot(); !rebuilt) return fail(rebuilt.error());
  return StoreOutcome{std::move(entry), true};
}

Result<bool> Catalogue::remove(const std::string& hash) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto removed = index_.remove(hash);
  if (!removed) return fail(removed.error());
  if (!*removed) return false;
  // A failure to unlink leaves a file without a row: start-up removes it, and nothing serves it.
  const auto unlinked = store_.remove(hash);
  if (auto rebuilt = rebuild_snapshot(); !rebuilt) return fail(rebuilt.error());
  if (!unlinked) return fail(unlinked.error());
  return true;
}

}  // namespace hearthloft
