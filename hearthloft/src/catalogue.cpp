#include "catalogue.hpp"

#include "request_log.hpp"

namespace hearthloft {

using wrenfold::fail;

Catalogue::Catalogue(std::unique_ptr<ModIndex> index, std::unique_ptr<ModStore> store, StoreSharing sharing)
    : index_(std::move(index)), watched_(*index_), store_(std::move(store)), sharing_(sharing), listing_(store_->temp_dir()) {}

// The index's watching thread calls into the listing: the index goes first, and its destructor
// stops that thread before anything else (the callbacks reach the index through watched_, which
// stays valid while it does).
Catalogue::~Catalogue() { index_.reset(); }

Status Catalogue::load() {
  if (auto loaded = listing_.load(*index_); !loaded) return loaded;
  return index_->watch([this](const IndexChange& change) { follow(change); },
                       [this] {
                         if (auto reloaded = listing_.load(watched_); !reloaded)
                           log_line("Could not read the listing again after losing the index's change feed: " + reloaded.error());
                       });
}

Status Catalogue::reload_listing() { return listing_.load(*index_); }

Status Catalogue::fill_missing_manifests() {
  // Read once, recorded a few hundred at a time (one durable commit each, not one per entry).
  constexpr std::size_t kPerCommit = 500;
  auto unread = index_->hashes_without_manifest();
  if (!unread) return fail(unread.error());
  if (unread->empty()) return {};
  std::vector<std::pair<std::string, ModManifest>> batch;
  for (std::size_t i = 0; i < unread->size(); ++i) {
    const std::string& hash = (*unread)[i];
    const auto file = store_->local_path(hash);
    batch.emplace_back(hash, file ? read_mod_manifest(*file).value_or(ModManifest{}) : ModManifest{});
    if (batch.size() == kPerCommit || i + 1 == unread->size()) {
      if (auto recorded = index_->set_manifests(batch); !recorded) return recorded;
      batch.clear();
    }
  }
  log_line("Read the manifests of " + std::to_string(unread->size()) + " mod(s) stored by an earlier version.");
  return reload_listing();
}

void Catalogue::follow(const IndexChange& change) {
  // The feed brings other processes' changes only: this process applies its own as it makes them.
  if (auto applied = listing_.apply(watched_, change.key, change.version); !applied)
    log_line("Could not follow a change to the listing: " + applied.error());
}

Result<StoreOutcome> Catalogue::store(ReceivedFile received, const std::string& name, const std::string& version,
                                      const std::string& file_name) {
  // The common duplicate needs no disk work at all.
  auto known = index_->find(received.hash);
  if (!known) return fail(known.error());
  if (*known) return StoreOutcome{std::move(**known), false};
  // Synced and read before any lock is taken, so that other uploads do not wait for this one's
  // disk work. A file that is no ZIP, or has no readable manifest, leaves the fields empty.
  if (auto synced = received.file.finish(); !synced) return fail(synced.error());
  ModManifest manifest = read_mod_manifest(received.file.path()).value_or(ModManifest{});
  CatalogueEntry entry{name, version, received.hash, file_name, received.size, iso_utc_seconds(std::chrono::system_clock::now()),
                       std::move(manifest)};

  std::unique_lock<std::mutex> local;
  if (sharing_ == StoreSharing::kThisProcess) {
    local = std::unique_lock<std::mutex>(local_changes_);
    // Checked again under the lock: an upload of the same bytes may have finished meanwhile.
    auto again = index_->find(received.hash);
    if (!again) return fail(again.error());
    if (*again) return StoreOutcome{std::move(**again), false};
  }
  // The file first: storing the same bytes again is harmless, and a row never names a file that
  // is not there.
  if (auto put = store_->put(received.file, entry.hash); !put) return fail(put.error());
  auto inserted = index_->insert(entry);
  if (!inserted) {
    // Only this process could be using the file: it goes now. In a shared store another upload of
    // the same bytes may have stored it too, so it is left for the sweep.
    if (sharing_ == StoreSharing::kThisProcess) (void)store_->remove(entry.hash);
    return fail(inserted.error());
  }
  if (!inserted->inserted) {
    // Another process stored the same bytes meanwhile: its row stands.
    auto stored = index_->find(entry.hash);
    if (!stored) return fail(stored.error());
    if (*stored) return StoreOutcome{std::move(**stored), false};
    return fail("The mod was stored and removed again at the same moment; try the upload again.");
  }
  if (auto applied = listing_.apply(*index_, key_of(entry), inserted->version); !applied) return fail(applied.error());
  return StoreOutcome{std::move(entry), true};
}

Result<bool> Catalogue::remove(const std::string& hash) {
  std::unique_lock<std::mutex> local;
  if (sharing_ == StoreSharing::kThisProcess) local = std::unique_lock<std::mutex>(local_changes_);
  return remove_while_held(hash);
}

Status Catalogue::while_changes_held(const std::function<Status()>& work) {
  std::lock_guard<std::mutex> held(local_changes_);
  return work();
}

Result<bool> Catalogue::remove_while_held(const std::string& hash) {
  auto removed = index_->remove(hash);
  if (!removed) return fail(removed.error());
  auto& [entry, version] = *removed;
  if (!entry) return false;
  if (auto applied = listing_.apply(*index_, key_of(*entry), version); !applied) return fail(applied.error());
  // A failure to unlink leaves a file without a row: the sweep removes it, and nothing serves it.
  if (sharing_ == StoreSharing::kThisProcess)
    if (auto unlinked = store_->remove(hash); !unlinked) return fail(unlinked.error());
  return true;
}

}  // namespace hearthloft
