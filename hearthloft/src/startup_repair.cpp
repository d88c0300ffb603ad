#include "startup_repair.hpp"

#include <chrono>
#include <unordered_map>
#include <vector>

#include "request_log.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

const char kHexDigits[] = "0123456789abcdef";

void log_stray(const fs::path& stray) { log_line("Ignoring " + stray.string() + ": not a stored mod file."); }

struct FolderCount {
  std::size_t files = 0;
  std::size_t removed_rows = 0;
  std::size_t removed_files = 0;
};

/** One folder of stored files (those whose hash starts with `prefix`) against its rows. */
wrenfold::Status check_folder(Catalogue& catalogue, const FolderStore& store, const std::string& prefix, FolderCount& count) {
  // Both sides are read with changes held back, so an upload between the two reads cannot look
  // like a file without its row.
  return catalogue.while_changes_held([&]() -> wrenfold::Status {
    auto rows = catalogue.index().sizes_with_prefix(prefix);
    if (!rows) return fail(rows.error());
    std::unordered_map<std::string, std::uint64_t> row_sizes(rows->begin(), rows->end());
    std::vector<std::pair<std::string, std::uint64_t>> unnamed;  // files no row names
    std::vector<std::pair<std::string, std::string>> damaged;     // rows and what is wrong with their file
    auto files = store.for_each_in_folder(
        prefix,
        [&](const StoredObject& file) {
          ++count.files;
          const auto row = row_sizes.find(file.hash);
          if (row == row_sizes.end()) return unnamed.emplace_back(file.hash, file.size), void();
          if (row->second != file.size)
            damaged.emplace_back(file.hash, "has " + std::to_string(file.size) + " bytes, not " + std::to_string(row->second));
          row_sizes.erase(row);
        },
        log_stray);
    if (!files) return fail("Cannot list " + (store.mods_dir() / prefix).string() + ": " + files.error());
    for (const auto& [hash, size] : row_sizes) damaged.emplace_back(hash, "is missing");

    const auto forget = [&](const std::string& hash, const std::string& why) -> wrenfold::Status {
      auto entry = catalogue.index().find(hash);
      if (!entry) return fail(entry.error());
      auto removed = catalogue.remove_while_held(hash);
      if (!removed) return fail(removed.error());
      if (!*removed || !*entry) return {};
      ++count.removed_rows;
      log_line("Removed " + printable_text((*entry)->name) + " v" + printable_text((*entry)->version) + " (" + hash +
               ") from the index: its file " + why + ".");
      return {};
    };
    for (const auto& [hash, why] : damaged)
      if (auto done = forget(hash, why); !done) return done;
    // Nothing would ever serve these.
    for (const auto& [hash, size] : unnamed) {
      if (auto removed = catalogue.files().remove(hash); !removed)
        return fail("Cannot remove " + store.path_for(hash).string() + ": " + removed.error());
      ++count.removed_files;
      log_line("Removed the stored file " + hash + " (" + std::to_string(size) + " bytes): no index row names it.");
    }
    return {};
  });
}

}  // namespace

wrenfold::Status check_stored_files(Catalogue& catalogue, const FolderStore& store, const std::atomic<bool>& stopping) {
  const auto started = std::chrono::steady_clock::now();
  FolderCount count;
  for (const char high : std::string_view(kHexDigits)) {
    for (const char low : std::string_view(kHexDigits)) {
      if (stopping) return {};
      if (auto checked = check_folder(catalogue, store, std::string{high, low}, count); !checked) return checked;
    }
  }
  auto strays = store.list_top_level_strays();
  if (!strays) return fail(strays.error());
  for (const auto& stray : *strays) log_stray(stray);
  // Reading the manifests of an older index can take a while: a stop asked for meanwhile comes first.
  if (stopping) return {};
  if (auto filled = catalogue.fill_missing_manifests(); !filled) return fail(filled.error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log_line("Checked " + std::to_string(count.files) + " stored file(s) against the index in " + std::to_string(ms) + " ms.");
  return {};
}

}  // namespace hearthloft
