#pragma once
// The sweep of a shared store: objects that no index row names (an upload that stopped between
// storing its file and adding its row, or a deleted mod) are removed, but only once they are older
// than a grace period, and only after the index is asked again, just before, whether a row has
// appeared: an upload of the same bytes stores the object again (fresh) before it adds its row.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "mod_index.hpp"
#include "mod_store.hpp"

namespace hearthloft {

/** An upload that takes longer than this between storing its file and adding its row loses the file. */
inline constexpr std::chrono::minutes kDefaultSweepGrace{15};

struct SweepOutcome {
  std::uint64_t objects = 0;  // seen in the store
  std::uint64_t removed = 0;
};

/** Stops early (with what it did so far) once `stop` is set. */
Result<SweepOutcome> sweep_unreferenced(const ModIndex& index, ModStore& store, std::chrono::seconds grace,
                                        const std::atomic<bool>& stop);

}  // namespace hearthloft
