#include "catalogue.hpp"

namespace hearthloft {

using wrenfold::fail;

Catalogue::Catalogue(std::unique_ptr<ModIndex> index, FileStore store)
    : index_(std::move(index)), store_(std::move(store)), listing_(std::make_shared<const std::string>("[]")) {}

Status Catalogue::load() {
  std::vector<CatalogueEntry> entries;
  if (auto read = index_->for_each([&](CatalogueEntry&& entry) { entries.push_back(std::move(entry)); }); !read) return fail(read.error());
  std::lock_guard<std::mutex> guard(mutex_);
  by_hash_.clear();
  order_.clear();
  for (auto& entry : entries) add(std::move(entry));
  rebuild_listing();
  return {};
}

std::shared_ptr<const std::string> Catalogue::listing() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return listing_;
}

std::optional<CatalogueEntry> Catalogue::find(const std::string& hash) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto found = by_hash_.find(hash);
  if (found == by_hash_.end()) return std::nullopt;
  return found->second.entry;
}

void Catalogue::add(CatalogueEntry entry) {
  std::string hash = entry.hash;
  std::string json = entry_json(entry).dump();
  const auto [it, inserted] = by_hash_.emplace(std::move(hash), Listed{std::move(entry), std::move(json)});
  if (inserted) order_.insert(&it->second);
}

void Catalogue::drop(const std::string& hash) {
  const auto found = by_hash_.find(hash);
  if (found == by_hash_.end()) return;
  order_.erase(&found->second);
  by_hash_.erase(found);
}

void Catalogue::rebuild_listing() {
  std::size_t size = 2;
  for (const Listed* listed : order_) size += listed->json.size() + 1;
  auto text = std::make_shared<std::string>();
  text->reserve(size);
  text->push_back('[');
  for (const Listed* listed : order_) {
    if (text->size() > 1) text->push_back(',');
    text->append(listed->json);
  }
  text->push_back(']');
  listing_ = std::move(text);
}

Result<StoreOutcome> Catalogue::store(ReceivedFile received, const std::string& name, const std::string& version,
                                      const std::string& file_name) {
  // The common duplicate needs no disk work at all.
  if (auto known = find(received.hash)) return StoreOutcome{std::move(*known), false};
  // Synced and read before the lock is taken, so that other uploads do not wait for this one's
  // disk work. A file that is no ZIP, or has no readable manifest, leaves the fields empty.
  if (auto synced = received.file.finish(); !synced) return fail(synced.error());
  ModManifest manifest = read_mod_manifest(received.file.path()).value_or(ModManifest{});

  std::lock_guard<std::mutex> guard(mutex_);
  // Checked again under the lock: an upload of the same bytes may have finished meanwhile.
  if (const auto found = by_hash_.find(received.hash); found != by_hash_.end()) return StoreOutcome{found->second.entry, false};
  CatalogueEntry entry{name, version, received.hash, file_name, received.size, iso_utc_seconds(std::chrono::system_clock::now()),
                       std::move(manifest)};
  if (auto moved = store_.move_into_place(received.file, entry.hash); !moved) return fail(moved.error());
  if (auto inserted = index_->insert(entry); !inserted) {
    (void)store_.remove(entry.hash);
    return fail(inserted.error());
  }
  add(entry);
  rebuild_listing();
  return StoreOutcome{std::move(entry), true};
}

Result<bool> Catalogue::remove(const std::string& hash) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto removed = index_->remove(hash);
  if (!removed) return fail(removed.error());
  if (!removed->first) return false;
  drop(hash);
  rebuild_listing();
  // A failure to unlink leaves a file without a row: start-up removes it, and nothing serves it.
  if (auto unlinked = store_.remove(hash); !unlinked) return fail(unlinked.error());
  return true;
}

}  // namespace hearthloft
