#include "startup_repair.hpp"

#include <map>

#include "base/os_error.hpp"
#include "request_log.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

// Entries an older server stored have never had their manifest read: it is read once, now, and
// recorded a few hundred at a time (one durable commit each, not one per entry).
wrenfold::Status fill_missing_manifests(ModIndex& index, const FileStore& store) {
  constexpr std::size_t kPerCommit = 500;
  auto unread = index.hashes_without_manifest();
  if (!unread) return fail(unread.error());
  std::vector<std::pair<std::string, ModManifest>> batch;
  for (std::size_t i = 0; i < unread->size(); ++i) {
    const std::string& hash = (*unread)[i];
    batch.emplace_back(hash, read_mod_manifest(store.path_for(hash)).value_or(ModManifest{}));
    if (batch.size() == kPerCommit || i + 1 == unread->size()) {
      if (auto recorded = index.set_manifests(batch); !recorded) return recorded;
      batch.clear();
    }
  }
  if (!unread->empty()) log_line("Read the manifests of " + std::to_string(unread->size()) + " mod(s) stored by an earlier version.");
  return {};
}

}  // namespace

wrenfold::Status repair_at_start(ModIndex& index, const FileStore& store) {
  auto temporaries = store.clear_temp();
  if (!temporaries) return fail("Cannot clear " + store.temp_dir().string() + ": " + temporaries.error());
  if (*temporaries > 0) log_line("Removed " + std::to_string(*temporaries) + " unfinished upload(s) left from an earlier run.");

  auto files = store.list();
  if (!files) return fail("Cannot list " + store.mods_dir().string() + ": " + files.error());
  std::map<std::string, std::uint64_t> size_on_disk;
  for (const auto& file : *files) size_on_disk.emplace(file.hash, file.size);

  std::vector<CatalogueEntry> rows;
  if (auto read = index.for_each([&](CatalogueEntry&& row) { rows.push_back(std::move(row)); }); !read) return fail(read.error());
  for (const auto& row : rows) {
    const auto found = size_on_disk.find(row.hash);
    if (found != size_on_disk.end() && found->second == row.size) {
      size_on_disk.erase(found);
      continue;
    }
    if (auto removed = index.remove(row.hash); !removed) return fail(removed.error());
    log_line(found == size_on_disk.end()
                 ? "Removed " + printable_text(row.name) + " v" + printable_text(row.version) + " (" + row.hash +
                       ") from the index: its file is missing."
                 : "Removed " + printable_text(row.name) + " v" + printable_text(row.version) + " (" + row.hash + ") from the index: its file has " +
                       std::to_string(found->second) + " bytes, not " + std::to_string(row.size) + ".");
  }
  // What is left on disk has no row (or a row that was just removed): nothing would ever serve it.
  for (const auto& [hash, size] : size_on_disk) {
    if (auto removed = store.remove(hash); !removed) return fail("Cannot remove " + store.path_for(hash).string() + ": " + removed.error());
    log_line("Removed the stored file " + hash + " (" + std::to_string(size) + " bytes): no index row names it.");
  }
  if (auto filled = fill_missing_manifests(index, store); !filled) return filled;
  auto strays = store.list_strays();
  if (!strays) return fail(strays.error());
  for (const auto& stray : *strays) log_line("Ignoring " + stray.string() + ": not a stored mod file.");
  return {};
}

}  // namespace hearthloft
