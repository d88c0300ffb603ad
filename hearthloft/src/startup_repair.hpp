#pragma once
// Brings the index and the stored files of a data folder back into agreement after a start, so
// that nothing is served wrong after a crash or a hand-made change: a row whose file is missing (or
// has another size) is removed, and a stored file without a row is removed. Entries an earlier
// version stored get their manifest fields read from their files. Every repair is logged.
//
// It runs beside the server, once it listens: each folder of stored files is compared with its
// rows while this process's uploads and deletes wait, a few milliseconds at a time. Until a folder
// is checked, a download that finds its file missing or cut short removes the entry itself. Only
// for a folder that this process alone uses.
#include <atomic>

#include "catalogue.hpp"
#include "folder_store.hpp"

namespace hearthloft {

/** Checks every stored file against the index; stops early (with success) when `stopping` is set. */
wrenfold::Status check_stored_files(Catalogue& catalogue, const FolderStore& store, const std::atomic<bool>& stopping);

}  // namespace hearthloft
