#pragma once
// Brings the index and the stored files of a data folder back into agreement at start, so that
// nothing is served wrong after a crash or a hand-made change: leftover temporary files are
// removed, a row whose file is missing (or has another size) is removed, and a stored file without
// a row is removed. Entries an earlier version stored get their manifest fields read from their
// files. Every repair is logged. Only for a folder that this process alone uses.
#include "folder_store.hpp"
#include "mod_index.hpp"

namespace hearthloft {

wrenfold::Status repair_at_start(ModIndex& index, FolderStore& store);

/** Entries an earlier version stored get their manifest read from their files (any store kept on this machine). */
wrenfold::Status fill_missing_manifests(ModIndex& index, const ModStore& store);

}  // namespace hearthloft
