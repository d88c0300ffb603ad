/*
 * Opens the index first, then the store, and returns both in one Backends, or the first error met.
 * The two are chosen independently, and only a bucket sets kShared: a PostgreSQL index beside a
 * folder store keeps the kThisProcess default. Either store is prepared before its leftover
 * temporaries are cleared.
 */
#include "backends.hpp"

#include "folder_store.hpp"
#include "s3_location.hpp"
#include "s3_store.hpp"
#include "request_log.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

// Needs a credentials file path whenever store_uri is set: both optionals are dereferenced without
// a check. Parse and credentials errors are prefixed with their option, so the log shows which
// setting to correct.
Result<std::unique_ptr<ModStore>> open_bucket(const ServerOptions& options) {
  auto location = parse_s3_location(*options.store_uri);
  if (!location) return fail("--store: " + location.error());
  auto credentials = read_s3_credentials_file(*options.store_credentials_file);
  if (!credentials) return fail("--store-credentials-file: " + credentials.error());
  return open_s3_store(*location, *credentials, options.data_dir / "tmp", options.proxy_downloads ? S3Downloads::kProxy : S3Downloads::kRedirect);
}

}  // namespace

Result<Backends> open_backends(const ServerOptions& options) {
  Backends backends;
  if (options.index_uri) {
    auto index = open_postgres_index(*options.index_uri);
    if (!index) return fail(index.error());
    backends.index = std::move(*index);
  } else {
    auto index = open_sqlite_index(options.data_dir / "index.sqlite3");
    if (!index) return fail(index.error());
    backends.index = std::move(*index);
  }
  if (options.store_uri) {
    auto store = open_bucket(options);
    if (!store) return fail(store.error());
    backends.store = std::move(*store);
    backends.sharing = StoreSharing::kShared;
    if (auto prepared = backends.store->prepare(); !prepared) return fail(prepared.error());
    if (auto cleared = backends.store->clear_temp(); !cleared) return fail(cleared.error());
    return backends;
  }
  auto folder = std::make_unique<FolderStore>(options.data_dir);
  if (auto prepared = folder->prepare(); !prepared) return fail(prepared.error());
  // Unfinished uploads go before any new one can start; the stored files are checked later, beside the server.
  auto temporaries = folder->clear_temp();
  if (!temporaries) return fail("Cannot clear " + folder->temp_dir().string() + ": " + temporaries.error());
  if (*temporaries > 0) log_line("Removed " + std::to_string(*temporaries) + " unfinished upload(s) left from an earlier run.");
  // Taken before the move below, which empties `folder`. This pointer owns nothing and is valid
  // only while the store lives; with a bucket it stays null.
  backends.folder = folder.get();
  backends.store = std::move(folder);
  return backends;
}

}  // namespace hearthloft
