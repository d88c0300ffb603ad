#pragma once
// The index and the store the options choose: SQLite and a folder in the data folder by default,
// PostgreSQL (--index) and an S3-compatible bucket (--store) for a catalogue run by several
// server processes.
#include <memory>

#include "catalogue.hpp"
#include "folder_store.hpp"
#include "options.hpp"

namespace hearthloft {

struct Backends {
  std::unique_ptr<ModIndex> index;
  std::unique_ptr<ModStore> store;
  StoreSharing sharing = StoreSharing::kThisProcess;
  FolderStore* folder = nullptr;  // the store, when it is a folder (its files are checked after start)
};

/** Opens both (the data folder must be open already); a folder store's unfinished uploads are removed. */
Result<Backends> open_backends(const ServerOptions& options);

}  // namespace hearthloft
