/*
 * Lists the whole store first and remembers the hashes that are past the grace age, then asks the
 * index about them in batches. A hash that a batch leaves unnamed is still just a candidate: the
 * store and the index are both asked about it again right before its file is removed. A failing
 * call ends the sweep with an error, and removals made before it stay done.
 */
#include "sweep.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "request_log.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

constexpr std::size_t kHashesPerQuery = 500;

/** Those of `hashes` that no row names. */
Result<std::vector<std::string>> unnamed(const ModIndex& index, const std::vector<std::string>& hashes) {
  // A failed query is passed on as an error, so that it cannot make hashes look unnamed.
  auto rows = index.find_many(hashes);
  if (!rows) return fail(rows.error());
  std::unordered_set<std::string> named;
  for (const auto& row : *rows) named.insert(row.hash);
  std::vector<std::string> left;
  for (const auto& hash : hashes)
    if (!named.count(hash)) left.push_back(hash);
  return left;
}

}  // namespace

Result<SweepOutcome> sweep_unreferenced(const ModIndex& index, ModStore& store, std::chrono::seconds grace,
                                        const std::atomic<bool>& stop) {
  SweepOutcome outcome;
  std::vector<std::string> old_enough;
  // Taken once, so both age checks compare with the same moment: with a grace of 900 seconds, an
  // object modified 899 seconds before it stays.
  const auto cutoff = std::chrono::system_clock::now() - grace;
  auto listed = store.for_each([&](const StoredObject& object) {
    ++outcome.objects;
    if (object.modified <= cutoff) old_enough.push_back(object.hash);
  });
  if (!listed) return fail("Cannot list the stored mods: " + listed.error());

  for (std::size_t begin = 0; begin < old_enough.size() && !stop; begin += kHashesPerQuery) {
    // 1,200 old hashes make batches of 500, 500 and 200.
    const std::vector<std::string> batch(old_enough.begin() + static_cast<std::ptrdiff_t>(begin),
                                         old_enough.begin() + static_cast<std::ptrdiff_t>(std::min(old_enough.size(), begin + kHashesPerQuery)));
    auto orphans = unnamed(index, batch);
    if (!orphans) return fail(orphans.error());
    for (const auto& hash : *orphans) {
      if (stop) break;
      // Just before removing: still old (no upload stored it again) and still without a row.
      auto now_stored = store.stat(hash);
      if (!now_stored) return fail(now_stored.error());
      if (!*now_stored || (*now_stored)->modified > cutoff) continue;
      auto row = index.find(hash);
      if (!row) return fail(row.error());
      if (*row) continue;
      if (auto removed = store.remove(hash); !removed) return fail("Cannot remove the stored file " + hash + ": " + removed.error());
      ++outcome.removed;
      log_line("Removed the stored file " + hash + " (" + std::to_string((*now_stored)->size) + " bytes): no index row names it.");
    }
  }
  return outcome;
}

}  // namespace hearthloft
